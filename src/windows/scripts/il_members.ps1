[StructLayout(LayoutKind.Sequential)] struct IlPt { public int X; public int Y; }
[DllImport("user32.dll")] static extern IntPtr WindowFromPoint(IlPt p);
[DllImport("user32.dll")] static extern IntPtr GetForegroundWindow();
[DllImport("user32.dll")] static extern bool GetCursorPos(out IlPt p);
[DllImport("user32.dll")] static extern uint GetWindowThreadProcessId(IntPtr w, out uint pid);
[DllImport("kernel32.dll")] static extern IntPtr OpenProcess(uint access, bool inherit, uint pid);
[DllImport("kernel32.dll")] static extern IntPtr GetCurrentProcess();
[DllImport("kernel32.dll")] static extern bool CloseHandle(IntPtr h);
[DllImport("advapi32.dll")] static extern bool OpenProcessToken(IntPtr p, uint access, out IntPtr t);
[DllImport("advapi32.dll")] static extern bool GetTokenInformation(IntPtr t, int cls, IntPtr buf, int len, out int got);
[DllImport("advapi32.dll")] static extern IntPtr GetSidSubAuthorityCount(IntPtr sid);
[DllImport("advapi32.dll")] static extern IntPtr GetSidSubAuthority(IntPtr sid, uint i);
static long IlLevel(IntPtr proc) {
IntPtr tok; if (!OpenProcessToken(proc, 8, out tok)) return -1;
try { int n; GetTokenInformation(tok, 25, IntPtr.Zero, 0, out n); if (n <= 0) return -1;
IntPtr b = Marshal.AllocHGlobal(n);
try { if (!GetTokenInformation(tok, 25, b, n, out n)) return -1; IntPtr sid = Marshal.ReadIntPtr(b); int k = Marshal.ReadByte(GetSidSubAuthorityCount(sid)); return (uint)Marshal.ReadInt32(GetSidSubAuthority(sid, (uint)(k - 1))); }
finally { Marshal.FreeHGlobal(b); } }
finally { CloseHandle(tok); }
}
public static bool Above(uint pid) {
if (pid == 0) return false;
long own = IlLevel(GetCurrentProcess()); if (own < 0) return false;
IntPtr p = OpenProcess(0x1000, false, pid); if (p == IntPtr.Zero) return false;
try { long its = IlLevel(p); return its < 0 ? own < 0x3000 : its > own; } finally { CloseHandle(p); }
}
static uint IlPidOf(IntPtr w) { uint pid = 0; if (w != IntPtr.Zero) GetWindowThreadProcessId(w, out pid); return pid; }
public static uint AtPoint(int x, int y) { IlPt p; p.X = x; p.Y = y; return IlPidOf(WindowFromPoint(p)); }
public static uint AtCursor() { IlPt p; return GetCursorPos(out p) ? IlPidOf(WindowFromPoint(p)) : 0; }
public static uint Foreground() { return IlPidOf(GetForegroundWindow()); }
