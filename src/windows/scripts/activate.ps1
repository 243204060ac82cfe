param($name)
{{opening}}
$name=$name.Substring(1);
$p=Get-Process -Name $name -ErrorAction SilentlyContinue|Where-Object{$_.MainWindowHandle -ne 0}|Select-Object -First 1;
if($p){$w=New-Object -ComObject WScript.Shell;[void]$w.AppActivate($p.Id)}else{Start-Process -FilePath $name -ErrorAction Stop}
'{{acted}}'

