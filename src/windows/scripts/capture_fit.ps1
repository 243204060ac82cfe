function Save-Fitted($bmp,[string]$path,[long]$maxB64,[long]$maxEdge){
$w=$bmp.Width;$h=$bmp.Height;$f=1.0;$long=[Math]::Max($w,$h);
if($maxEdge -gt 0 -and $long -gt $maxEdge){$f=$maxEdge/$long};
$best=$null;$fit=0.0;$miss=0.0;
for($try=0;$try -lt 8;$try++){
$sw=$w;$sh=$h;$img=$bmp;
if($f -lt 1){
$sw=[Math]::Max(1,[int][Math]::Floor($w*$f));$sh=[Math]::Max(1,[int][Math]::Floor($h*$f));
$img=New-Object System.Drawing.Bitmap($sw,$sh);
$g=[System.Drawing.Graphics]::FromImage($img);
$g.InterpolationMode=[System.Drawing.Drawing2D.InterpolationMode]::HighQualityBilinear;
$g.PixelOffsetMode=[System.Drawing.Drawing2D.PixelOffsetMode]::HighQuality;
$g.DrawImage($bmp,(New-Object System.Drawing.Rectangle(0,0,$sw,$sh)));
$g.Dispose()};
$ms=New-Object System.IO.MemoryStream;
$img.Save($ms,[System.Drawing.Imaging.ImageFormat]::Png);
if(-not [object]::ReferenceEquals($img,$bmp)){$img.Dispose()};
$b64=[Math]::Floor(($ms.Length+2)/3)*4;
$full=$false;
if(($maxEdge -eq 0 -or ($sw -le $maxEdge -and $sh -le $maxEdge)) -and ($maxB64 -eq 0 -or $b64 -le $maxB64)){$best=$ms.ToArray();$fit=$f;$full=$maxB64 -gt 0 -and $b64 -ge 0.85*$maxB64}
elseif($sw -eq 1 -and $sh -eq 1){break}
else{$miss=$f};
if($null -ne $best -and ($miss -eq 0 -or $full -or $miss/$fit -le 1.04)){break};
if($null -ne $best){$f=[Math]::Sqrt($fit*$miss)}
else{$f=$f*[Math]::Min(0.9,[Math]::Max(0.05,[Math]::Sqrt($maxB64/$b64)*0.95))}};
if($null -eq $best){[Console]::Error.Write('{{tooLarge}} capture over the limit at any size');exit {{tooLargeCode}}};
[System.IO.File]::WriteAllBytes($path,$best);
"$w $h"}
