param($hwnd,$outFile,$maxB64,$maxEdge)
{{opening}}
Add-Type -AssemblyName 'System.Windows.Forms','System.Drawing';
{{fit}}
Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public class OxelWr {
[StructLayout(LayoutKind.Sequential)] public struct RECT { public int L; public int T; public int R; public int B; }
[DllImport("user32.dll")] public static extern bool GetWindowRect(IntPtr h, out RECT r);
{{dpiMembers}}
}
'@;
{{dpiAware}}
$r=New-Object OxelWr+RECT;
[void][OxelWr]::GetWindowRect([IntPtr][long]$hwnd,[ref]$r);
$bmp=New-Object System.Drawing.Bitmap(($r.R-$r.L),($r.B-$r.T));
$g=[System.Drawing.Graphics]::FromImage($bmp);
$g.CopyFromScreen($r.L,$r.T,0,0,$bmp.Size);
Save-Fitted $bmp $outFile ([long]$maxB64) ([long]$maxEdge);

