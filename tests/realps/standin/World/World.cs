// The world file (OXEL_WORLD) and the log (OXEL_WORLD_LOG) that every
// stand-in shares: a snapshot for reading, taken again when the file changed
// from outside, and a fresh read-modify-write for each change so that
// nothing another writer put there in the meantime is lost.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.Encodings.Web;
using System.Text.Json;
using System.Text.Json.Nodes;

namespace Oxel.StandIn;

public static class World
{
    private static readonly object Gate = new();
    private static JsonObject? snapshot;
    private static (long Ticks, long Length)? snapshotStamp;

    /// The world as this process last read it, with its own changes
    /// applied. Read again when someone else changed the file since: a
    /// warm interpreter runs many scripts, and the tests change the world
    /// between them, as a real desktop changes between two calls.
    public static JsonObject Root
    {
        get
        {
            lock (Gate)
            {
                var now = Stamp(WorldPath);
                if (snapshot == null || snapshotStamp != now)
                {
                    snapshot = Load();
                    snapshotStamp = now;
                }
                return snapshot;
            }
        }
    }

    private static (long, long)? Stamp(string path)
    {
        var info = new FileInfo(path);
        return info.Exists ? (info.LastWriteTimeUtc.Ticks, info.Length) : null;
    }

    public static string WorldPath =>
        Environment.GetEnvironmentVariable("OXEL_WORLD") is { Length: > 0 } p
            ? p
            : throw new InvalidOperationException("OXEL_WORLD is not set: the stand-ins have no world to act on");

    /// Reads the world file afresh.
    public static JsonObject Load()
    {
        string path = WorldPath;
        try
        {
            return JsonNode.Parse(File.ReadAllBytes(path),
                       documentOptions: new JsonDocumentOptions { CommentHandling = JsonCommentHandling.Skip })
                       as JsonObject
                   ?? throw new InvalidDataException($"{path}: the world is not a JSON object");
        }
        catch (JsonException e)
        {
            throw new InvalidDataException($"{path}: {e.Message}", e);
        }
    }

    /// Reads the file, lets `change` edit it and writes it back whole; the
    /// rename keeps a reader from ever seeing half a file.
    public static void Update(Action<JsonObject> change)
    {
        lock (Gate)
        {
            string path = WorldPath;
            // Our own write leaves the snapshot current (it gets the same
            // change): only a change from outside makes Root read again.
            bool current = snapshot != null && snapshotStamp == Stamp(path);
            JsonObject fresh = Load();
            change(fresh);
            string tmp = path + ".tmp" + Environment.ProcessId.ToString(CultureInfo.InvariantCulture);
            // Text stays as written (no \uXXXX for non-ASCII) so that a person can read the file.
            var options = new JsonSerializerOptions { WriteIndented = true, Encoder = JavaScriptEncoder.UnsafeRelaxedJsonEscaping };
            File.WriteAllText(tmp, fresh.ToJsonString(options) + "\n",
                new UTF8Encoding(false));
            File.Move(tmp, path, overwrite: true);
            if (current) snapshotStamp = Stamp(path);
        }
    }

    /// Applies `change` to the element at `path` (window index, then child
    /// indices) in the file and in this process's snapshot.
    public static void ChangeElement(IReadOnlyList<int> path, Action<JsonObject> change)
    {
        JsonObject mine = ElementAt(Root, path)
                          ?? throw new InvalidOperationException("element path not in the snapshot");
        string who = ElementId(mine);
        Update(fresh =>
        {
            JsonObject there = ElementAt(fresh, path)
                               ?? throw new InvalidOperationException($"element {who} is gone from the world file");
            if (ElementId(there) != who)
                throw new InvalidOperationException($"element {who} was replaced in the world file by {ElementId(there)}");
            change(there);
        });
        lock (Gate)
        {
            change(mine);
        }
    }

    /// The element at a path of indices, windows first; null when off the tree.
    public static JsonObject? ElementAt(JsonObject root, IReadOnlyList<int> path)
    {
        JsonArray list = Windows(root);
        JsonObject? e = null;
        foreach (int i in path)
        {
            if (i < 0 || i >= list.Count) return null;
            e = list[i] as JsonObject;
            if (e == null) return null;
            list = Children(e);
        }
        return e;
    }

    public static JsonArray Windows(JsonObject root) => root["windows"] as JsonArray ?? new JsonArray();

    public static JsonArray Displays(JsonObject root) => root["displays"] as JsonArray ?? new JsonArray();

    public static JsonArray Children(JsonObject e) => e["children"] as JsonArray ?? new JsonArray();

    /// The name an element goes by in the log: its id, else its name.
    public static string ElementId(JsonObject e) => Str(e, "id") ?? Str(e, "name") ?? "";

    public static bool Fault(string name) =>
        Root["faults"] is JsonObject f && Bool(f, name, false);

    public static string? Str(JsonObject o, string key) =>
        o[key] is JsonValue v && v.TryGetValue(out string? s) ? s : null;

    public static bool Bool(JsonObject o, string key, bool dflt) =>
        o[key] is JsonValue v && v.TryGetValue(out bool b) ? b : dflt;

    public static double? Num(JsonNode? n) =>
        n is JsonValue v && v.TryGetValue(out double d) ? d : null;

    public static long Long(JsonObject o, string key, long dflt) => Num(o[key]) is double d ? (long)d : dflt;

    /// `[x, y, w, h]`; null when the element has no rectangle.
    public static double[]? Rect(JsonObject o)
    {
        if (o["rect"] is not JsonArray a) return null;
        if (a.Count != 4) throw new InvalidDataException($"rect of {ElementId(o)} needs 4 numbers");
        var r = new double[4];
        for (int i = 0; i < 4; i++)
            r[i] = Num(a[i]) ?? throw new InvalidDataException($"rect of {ElementId(o)} needs 4 numbers");
        return r;
    }

    /// "#rrggbb" as 0xAARRGGBB, opaque.
    public static uint Color(string? text, uint dflt)
    {
        if (text == null) return dflt;
        if (text.Length == 7 && text[0] == '#' &&
            uint.TryParse(text.AsSpan(1), NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out uint rgb))
            return 0xFF000000u | rgb;
        throw new InvalidDataException($"color '{text}' is not #rrggbb");
    }

    /// The window handle of the first (topmost) world window of `pid`; zero
    /// when the process has none. Linux processes have no main window, so the
    /// stage's type hook asks here.
    public static IntPtr MainWindowHandle(int pid)
    {
        foreach (JsonNode? n in Windows(Root))
        {
            if (n is JsonObject w && Long(w, "pid", -1) == pid)
                return new IntPtr(Long(w, "hwnd", 0));
        }
        return IntPtr.Zero;
    }

    /// One log line: fields joined by tabs, each escaped so that a field never
    /// holds a tab or a line break.
    public static string FormatLine(params string[] fields)
    {
        var sb = new StringBuilder();
        for (int i = 0; i < fields.Length; i++)
        {
            if (i > 0) sb.Append('\t');
            foreach (char c in fields[i] ?? "")
            {
                switch (c)
                {
                    case '\\': sb.Append("\\\\"); break;
                    case '\t': sb.Append("\\t"); break;
                    case '\n': sb.Append("\\n"); break;
                    case '\r': sb.Append("\\r"); break;
                    default: sb.Append(c); break;
                }
            }
        }
        return sb.Append('\n').ToString();
    }

    /// Appends one line to OXEL_WORLD_LOG (nothing when unset). One write on
    /// an O_APPEND descriptor, so lines of concurrent writers never interleave.
    public static void Log(params string[] fields)
    {
        string? path = Environment.GetEnvironmentVariable("OXEL_WORLD_LOG");
        if (string.IsNullOrEmpty(path)) return;
        byte[] line = Encoding.UTF8.GetBytes(FormatLine(fields));
        AppendLine(path, line);
    }

    private const int O_WRONLY = 0x1, O_CREAT = 0x40, O_APPEND = 0x400, O_CLOEXEC = 0x80000;

    [DllImport("libc", SetLastError = true)]
    private static extern int open([MarshalAs(UnmanagedType.LPUTF8Str)] string path, int flags, int mode);

    [DllImport("libc", SetLastError = true)]
    private static extern unsafe nint write(int fd, byte* buf, nint count);

    [DllImport("libc")]
    private static extern int close(int fd);

    private static unsafe void AppendLine(string path, byte[] line)
    {
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 420 /* 0644 */);
        if (fd < 0) throw new IOException($"{path}: cannot open the log (errno {Marshal.GetLastPInvokeError()})");
        try
        {
            fixed (byte* p = line)
            {
                nint n = write(fd, p, line.Length);
                if (n != line.Length)
                    throw new IOException($"{path}: short write to the log (errno {Marshal.GetLastPInvokeError()})");
            }
        }
        finally
        {
            close(fd);
        }
    }
}
