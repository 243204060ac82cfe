{{opening}}Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public class OxelU {
[DllImport("user32.dll")] public static extern bool SetCursorPos(int x, int y);
[DllImport("user32.dll")] public static extern void mouse_event(uint f, uint dx, uint dy, int d, UIntPtr e);
{{dpiMembers}}
{{ilMembers}}
}
'@;
{{dpiAware}}{{guard}}{{steps}}'{{acted}}'
