// The control patterns the scripts use. Each call that takes effect changes
// the world and logs one "uia" line.
using System;
using System.Text.Json.Nodes;
using Oxel.StandIn;

namespace System.Windows.Automation;

public class BasePattern
{
    internal readonly Node Node;

    internal BasePattern(Node node)
    {
        Node = node;
    }
}

public class InvokePattern : BasePattern
{
    internal InvokePattern(Node node) : base(node) { }

    public static readonly AutomationPattern Pattern = InvokePatternIdentifiers.Pattern;

    public void Invoke()
    {
        Node.BeforeAction();
        World.Log("uia", "invoke", Node.Id);
    }
}

public class TogglePattern : BasePattern
{
    internal TogglePattern(Node node) : base(node) { }

    public static readonly AutomationPattern Pattern = TogglePatternIdentifiers.Pattern;

    public static readonly AutomationProperty ToggleStateProperty = TogglePatternIdentifiers.ToggleStateProperty;

    public TogglePatternInformation Current => new(Node);

    public struct TogglePatternInformation
    {
        private readonly Node node;

        internal TogglePatternInformation(Node node)
        {
            this.node = node;
        }

        public ToggleState ToggleState => node.ToggleState;
    }

    /// Steps On -> Off -> Indeterminate -> On; the world's two-state controls
    /// never reach Indeterminate, one that starts there goes On.
    public void Toggle()
    {
        Node.BeforeAction();
        string state = World.Str(Node.Json!, "toggle") ?? "Off";
        string next = state switch
        {
            "Off" => "On",
            "On" => "Off",
            "Indeterminate" => "On",
            _ => throw new InvalidOperationException($"element {Node.Id}: toggle state '{state}' is not Off, On or Indeterminate"),
        };
        Node.Change(e => e["toggle"] = next);
        World.Log("uia", "toggle", Node.Id, next);
    }
}

public class SelectionItemPattern : BasePattern
{
    internal SelectionItemPattern(Node node) : base(node) { }

    public static readonly AutomationPattern Pattern = SelectionItemPatternIdentifiers.Pattern;

    public static readonly AutomationProperty IsSelectedProperty = SelectionItemPatternIdentifiers.IsSelectedProperty;

    public SelectionItemPatternInformation Current => new(Node);

    public struct SelectionItemPatternInformation
    {
        private readonly Node node;

        internal SelectionItemPatternInformation(Node node)
        {
            this.node = node;
        }

        public bool IsSelected => node.IsSelected;
    }

    /// Selecting one item deselects the others of its container.
    public void Select()
    {
        Node.BeforeAction();
        if (Node.Parent is Node parent && !parent.IsRoot)
        {
            int mine = Node.Index;
            World.ChangeElement(parent.Path, p =>
            {
                JsonArray kids = World.Children(p);
                for (int i = 0; i < kids.Count; i++)
                {
                    if (kids[i] is JsonObject k && (i == mine || World.Bool(k, "selected", false)))
                        k["selected"] = i == mine;
                }
            });
        }
        else
        {
            Node.Change(e => e["selected"] = true);
        }
        World.Log("uia", "select", Node.Id);
    }
}

public class ExpandCollapsePattern : BasePattern
{
    internal ExpandCollapsePattern(Node node) : base(node) { }

    public static readonly AutomationPattern Pattern = ExpandCollapsePatternIdentifiers.Pattern;

    public static readonly AutomationProperty ExpandCollapseStateProperty = ExpandCollapsePatternIdentifiers.ExpandCollapseStateProperty;

    public ExpandCollapsePatternInformation Current => new(Node);

    public struct ExpandCollapsePatternInformation
    {
        private readonly Node node;

        internal ExpandCollapsePatternInformation(Node node)
        {
            this.node = node;
        }

        public ExpandCollapseState ExpandCollapseState => node.ExpandCollapseState;
    }

    public void Expand()
    {
        Node.BeforeAction();
        Node.Change(e => e["expanded"] = true);
        World.Log("uia", "expand", Node.Id);
    }
}

public class ValuePattern : BasePattern
{
    internal ValuePattern(Node node) : base(node) { }

    public static readonly AutomationPattern Pattern = ValuePatternIdentifiers.Pattern;

    public static readonly AutomationProperty ValueProperty = ValuePatternIdentifiers.ValueProperty;

    public ValuePatternInformation Current => new(Node);

    public void SetValue(string value)
    {
        ArgumentNullException.ThrowIfNull(value);
        Node.BeforeAction();
        if (World.Bool(Node.Json!, "readOnly", false)) throw new InvalidOperationException();
        string kept = Node.Kept(value);
        Node.Change(e => e["value"] = kept);
        World.Log("uia", "setvalue", Node.Id, kept);
    }

    public struct ValuePatternInformation
    {
        private readonly Node node;

        internal ValuePatternInformation(Node node)
        {
            this.node = node;
        }

        public string Value => node.Value;
        public bool IsReadOnly => node.IsReadOnly;
    }
}
