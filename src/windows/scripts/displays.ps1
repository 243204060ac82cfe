{{opening}}{{dpiClass}}
{{dpiAware}}Add-Type -AssemblyName System.Windows.Forms;[System.Windows.Forms.Screen]::AllScreens|ForEach-Object{$b=$_.Bounds;"$([int]$_.Primary) $($b.X) $($b.Y) $($b.Width) $($b.Height) $($_.DeviceName)"}
