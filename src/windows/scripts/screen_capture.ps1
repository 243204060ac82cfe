{{opening}}{{dpiClass}}
{{dpiAware}}Add-Type -AssemblyName 'System.Windows.Forms','System.Drawing';
{{fit}}
{{bounds}}
$bmp=New-Object System.Drawing.Bitmap($b.Width,$b.Height);
$g=[System.Drawing.Graphics]::FromImage($bmp);
$g.CopyFromScreen($b.Location,[System.Drawing.Point]::Empty,$b.Size);
Save-Fitted $bmp '{{path}}' {{maxB64}} {{maxEdge}};
