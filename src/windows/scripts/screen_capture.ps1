{{opening}}{{dpiClass}}
{{dpiAware}}Add-Type -AssemblyName 'System.Windows.Forms','System.Drawing';
{{bounds}}
$bmp=New-Object System.Drawing.Bitmap($b.Width,$b.Height);
$g=[System.Drawing.Graphics]::FromImage($bmp);
$g.CopyFromScreen($b.Location,[System.Drawing.Point]::Empty,$b.Size);
$bmp.Save('{{path}}',[System.Drawing.Imaging.ImageFormat]::Png);
