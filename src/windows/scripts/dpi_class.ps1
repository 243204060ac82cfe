Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public class OxelDpi {
{{ilMembers}}
[DllImport("user32.dll")] public static extern bool SetProcessDpiAwarenessContext(IntPtr c);
[DllImport("user32.dll")] public static extern bool SetProcessDPIAware();
}
'@;
