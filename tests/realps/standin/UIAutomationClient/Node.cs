// One element of the world's tree: the desktop root, a top-level window or
// an element inside one. Reads come from the process's snapshot of the
// world; changes go through World.ChangeElement by index path.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using System.Text.Json.Nodes;
using Oxel.StandIn;

namespace System.Windows.Automation;

internal sealed class Node
{
    // GetDesktopWindow's handle on every Windows desktop.
    private const int DesktopHandle = 0x10010;

    internal readonly JsonObject? Json;   // null for the desktop root
    internal readonly Node? Parent;
    internal readonly int Index;          // among the parent's children
    internal readonly int[] Path;
    internal readonly long Pid;

    private Node(JsonObject? json, Node? parent, int index)
    {
        Json = json;
        Parent = parent;
        Index = index;
        if (parent == null)
        {
            Path = Array.Empty<int>();
            Pid = 0;
        }
        else
        {
            Path = new int[parent.Path.Length + 1];
            parent.Path.CopyTo(Path, 0);
            Path[^1] = index;
            // Elements belong to the process of their window.
            Pid = parent.Json == null ? World.Long(json!, "pid", 0) : parent.Pid;
        }
    }

    internal static Node Root() => new(null, null, 0);

    internal bool IsRoot => Json == null;

    internal string Id => Json == null ? "Desktop" : World.ElementId(Json);

    internal List<Node> Children()
    {
        JsonArray list = Json == null ? World.Windows(World.Root) : World.Children(Json);
        var nodes = new List<Node>(list.Count);
        for (int i = 0; i < list.Count; i++)
        {
            if (list[i] is not JsonObject o)
                throw new InvalidDataException($"child {i} of {Id} is not a JSON object");
            // A window outside UI Automation's view (cloaked, or of a process
            // that serves no automation) is still a window to user32.
            if (IsRoot && !World.Bool(o, "automation", true)) continue;
            nodes.Add(new Node(o, this, i));
        }
        return nodes;
    }

    internal bool HasFault(string fault) => Json != null && World.Str(Json, "fault") == fault;

    /// The "navigate" fault: the element vanished as a walker reached it.
    internal Node Arrive()
    {
        if (HasFault("navigate")) throw new ElementNotAvailableException();
        return this;
    }

    /// The "current" fault: every live property read fails.
    internal JsonObject? Read()
    {
        if (HasFault("current")) throw new ElementNotAvailableException();
        return Json;
    }

    internal string Name => Read() is JsonObject o ? World.Str(o, "name") ?? "" : "Desktop 1";

    internal string HelpText => Read() is JsonObject o ? World.Str(o, "help") ?? "" : "";

    internal bool IsEnabled => Read() is not JsonObject o || World.Bool(o, "enabled", true);

    internal int NativeWindowHandle => Read() is JsonObject o ? (int)World.Long(o, "hwnd", 0) : DesktopHandle;

    internal ControlType ControlType
    {
        get
        {
            JsonObject? o = Read();
            if (o == null) return ControlType.Pane;
            string name = World.Str(o, "type") ?? (Parent!.IsRoot ? "Window" : "Custom");
            FieldInfo? f = typeof(ControlType).GetField(name, BindingFlags.Public | BindingFlags.Static);
            return f?.GetValue(null) as ControlType
                   ?? throw new InvalidDataException($"element {Id}: '{name}' is no ControlType");
        }
    }

    internal Rect BoundingRectangle
    {
        get
        {
            JsonObject? o = Read();
            if (o == null) return VirtualScreen();
            // The "rect" fault: the element vanished after its role and name were read.
            if (HasFault("rect")) throw new ElementNotAvailableException();
            double[]? r = World.Rect(o);
            return r == null ? Rect.Empty : new Rect(r[0], r[1], r[2], r[3]);
        }
    }

    private static Rect VirtualScreen()
    {
        double x0 = double.MaxValue, y0 = double.MaxValue, x1 = double.MinValue, y1 = double.MinValue;
        foreach (JsonNode? d in World.Displays(World.Root))
        {
            if (d is not JsonObject o) continue;
            double x = World.Num(o["x"]) ?? 0, y = World.Num(o["y"]) ?? 0;
            x0 = Math.Min(x0, x);
            y0 = Math.Min(y0, y);
            x1 = Math.Max(x1, x + (World.Num(o["w"]) ?? 0));
            y1 = Math.Max(y1, y + (World.Num(o["h"]) ?? 0));
        }
        return x0 > x1 ? Rect.Empty : new Rect(x0, y0, x1 - x0, y1 - y0);
    }

    internal bool Supports(string pattern) =>
        Json?["patterns"] is JsonArray a && a.Exists(p => p is JsonValue v && v.TryGetValue(out string? s) && s == pattern);

    internal bool IsPassword => Read() is JsonObject o && World.Bool(o, "password", false);

    /// The value pattern's value. A password box refuses to give it, as a
    /// protected element may; the "value" fault makes the read fail as one
    /// of an element that vanished.
    internal string Value
    {
        get
        {
            if (Read() is not JsonObject o) return "";
            if (World.Bool(o, "password", false)) throw new InvalidOperationException();
            if (HasFault("value")) throw new ElementNotAvailableException();
            return World.Str(o, "value") ?? "";
        }
    }

    /// What an edit control keeps of a written text: at most "maxLength"
    /// UTF-16 units when it has that limit, as a Win32 edit control with a
    /// text limit does.
    internal string Kept(string value)
    {
        long max = Json is JsonObject o ? World.Long(o, "maxLength", -1) : -1;
        return max >= 0 && value.Length > max ? value.Substring(0, (int)max) : value;
    }

    internal bool IsReadOnly => Read() is JsonObject o && World.Bool(o, "readOnly", false);

    internal bool HasKeyboardFocus => Read() is JsonObject o && World.Bool(o, "focused", false);

    internal ToggleState ToggleState => (Read() is JsonObject o ? World.Str(o, "toggle") : null) switch
    {
        "On" => ToggleState.On,
        "Indeterminate" => ToggleState.Indeterminate,
        _ => ToggleState.Off,
    };

    internal bool IsSelected => Read() is JsonObject o && World.Bool(o, "selected", false);

    internal ExpandCollapseState ExpandCollapseState =>
        Read() is JsonObject o && World.Bool(o, "expanded", false)
            ? ExpandCollapseState.Expanded
            : ExpandCollapseState.Collapsed;

    /// A property by its identifier, read live (failing as the read of the
    /// same member of Current does). A pattern's property on an element
    /// without the pattern reads as its default.
    internal object Property(AutomationProperty p)
    {
        if (ReferenceEquals(p, AutomationElementIdentifiers.ControlTypeProperty)) return ControlType;
        if (ReferenceEquals(p, AutomationElementIdentifiers.NameProperty)) return Name;
        if (ReferenceEquals(p, AutomationElementIdentifiers.HelpTextProperty)) return HelpText;
        if (ReferenceEquals(p, AutomationElementIdentifiers.BoundingRectangleProperty)) return BoundingRectangle;
        if (ReferenceEquals(p, AutomationElementIdentifiers.IsEnabledProperty)) return IsEnabled;
        if (ReferenceEquals(p, AutomationElementIdentifiers.IsPasswordProperty)) return IsPassword;
        if (ReferenceEquals(p, AutomationElementIdentifiers.HasKeyboardFocusProperty)) return HasKeyboardFocus;
        if (ReferenceEquals(p, AutomationElementIdentifiers.NativeWindowHandleProperty)) return NativeWindowHandle;
        if (ReferenceEquals(p, AutomationElementIdentifiers.ProcessIdProperty)) return (int)Pid;
        if (ReferenceEquals(p, AutomationElementIdentifiers.IsValuePatternAvailableProperty)) return Supports("Value");
        if (ReferenceEquals(p, AutomationElementIdentifiers.IsTogglePatternAvailableProperty)) return Supports("Toggle");
        if (ReferenceEquals(p, AutomationElementIdentifiers.IsSelectionItemPatternAvailableProperty)) return Supports("SelectionItem");
        if (ReferenceEquals(p, AutomationElementIdentifiers.IsExpandCollapsePatternAvailableProperty)) return Supports("ExpandCollapse");
        if (ReferenceEquals(p, ValuePatternIdentifiers.ValueProperty)) return Supports("Value") ? Value : "";
        if (ReferenceEquals(p, TogglePatternIdentifiers.ToggleStateProperty)) return Supports("Toggle") ? ToggleState : ToggleState.Off;
        if (ReferenceEquals(p, SelectionItemPatternIdentifiers.IsSelectedProperty)) return Supports("SelectionItem") && IsSelected;
        if (ReferenceEquals(p, ExpandCollapsePatternIdentifiers.ExpandCollapseStateProperty))
            return Supports("ExpandCollapse") ? ExpandCollapseState : ExpandCollapseState.LeafNode;
        throw new NotSupportedException($"the stand-in does not serve {p.ProgrammaticName}");
    }

    /// Common gate of every pattern call: a disabled control refuses it, and
    /// the "pattern" fault makes it fail as a control in the wrong state does.
    internal void BeforeAction()
    {
        if (!IsEnabled) throw new ElementNotEnabledException();
        if (HasFault("pattern")) throw new InvalidOperationException();
    }

    internal void Change(Action<JsonObject> change) => World.ChangeElement(Path, change);
}

internal static class JsonArrayExtensions
{
    internal static bool Exists(this JsonArray a, Predicate<JsonNode?> p)
    {
        foreach (JsonNode? n in a)
            if (p(n)) return true;
        return false;
    }
}
