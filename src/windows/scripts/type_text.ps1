{{opening}}Add-Type -TypeDefinition @'
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Runtime.InteropServices;
public class OxelKb {
[StructLayout(LayoutKind.Sequential)] public struct KEYBDINPUT { public ushort wVk; public ushort wScan; public uint dwFlags; public uint time; public IntPtr dwExtraInfo; }
[StructLayout(LayoutKind.Sequential)] public struct MOUSEINPUT { public int dx; public int dy; public uint mouseData; public uint dwFlags; public uint time; public IntPtr dwExtraInfo; }
[StructLayout(LayoutKind.Explicit)] public struct INPUTUNION { [FieldOffset(0)] public MOUSEINPUT mi; [FieldOffset(0)] public KEYBDINPUT ki; }
[StructLayout(LayoutKind.Sequential)] public struct INPUT { public uint type; public INPUTUNION u; }
[DllImport("user32.dll", SetLastError=true)] static extern uint SendInput(uint n, INPUT[] inputs, int size);
static void Add(List<INPUT> b, ushort vk, ushort scan, uint flags) { INPUT i = new INPUT(); i.type = 1; i.u.ki.wVk = vk; i.u.ki.wScan = scan; i.u.ki.dwFlags = flags; b.Add(i); }
static void Send(List<INPUT> b) { if (b.Count == 0) return; uint sent = SendInput((uint)b.Count, b.ToArray(), Marshal.SizeOf(typeof(INPUT))); if (sent != b.Count) throw new Win32Exception(Marshal.GetLastWin32Error()); b.Clear(); }
{{ilMembers}}
public static void Type(string s) {
List<INPUT> b = new List<INPUT>();
for (int k = 0; k < s.Length; k++) {
char c = s[k];
if (c == '\r' || c == '\n') { if (c == '\r' && k + 1 < s.Length && s[k + 1] == '\n') k++; Add(b, 0x0D, 0, 0); Add(b, 0x0D, 0, 2); }
else if (c == '\t') { Add(b, 0x09, 0, 0); Add(b, 0x09, 0, 2); }
else { Add(b, 0, c, 4); Add(b, 0, c, 6); }
if (b.Count >= 200) Send(b);
}
Send(b);
}
}
'@;
{{guard}}$t=[System.IO.File]::ReadAllText('{{path}}',(New-Object System.Text.UTF8Encoding($false,$true)));[OxelKb]::Type($t);'{{acted}}'
