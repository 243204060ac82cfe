{{opening}}Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public class OxelFg {
[DllImport("user32.dll")] public static extern IntPtr GetForegroundWindow();
[DllImport("user32.dll")] public static extern uint GetWindowThreadProcessId(IntPtr h, out uint p);
}
'@;
$fg=[OxelFg]::GetForegroundWindow();[uint32]$fgpid=0;[void][OxelFg]::GetWindowThreadProcessId($fg,[ref]$fgpid);
Get-Process|Where-Object{$_.MainWindowHandle -ne 0}|ForEach-Object{"$($_.Id)|$($_.ProcessName)|$([int]($_.Id -eq $fgpid))"}
