// The element objects a client holds: thin handles on world nodes.
using System;
using System.Collections.Generic;

namespace System.Windows.Automation;

public sealed class AutomationElement
{
    internal readonly Node Node;

    internal AutomationElement(Node node)
    {
        Node = node;
    }

    public static readonly AutomationProperty ProcessIdProperty = AutomationElementIdentifiers.ProcessIdProperty;

    public static AutomationElement RootElement => new(Node.Root());

    public AutomationElementInformation Current => new(Node);

    public AutomationElementCollection FindAll(TreeScope scope, Condition condition)
    {
        ArgumentNullException.ThrowIfNull(condition);
        if ((scope & (TreeScope.Parent | TreeScope.Ancestors)) != 0 || (scope & TreeScope.Subtree) == 0)
            throw new ArgumentException("FindAll searches the element, its children or its descendants only.", nameof(scope));
        var found = new List<AutomationElement>();
        if ((scope & TreeScope.Element) != 0 && condition.Matches(Node))
            found.Add(new AutomationElement(Node));
        Collect(Node, scope, condition, found);
        return new AutomationElementCollection(found.ToArray());
    }

    private static void Collect(Node n, TreeScope scope, Condition condition, List<AutomationElement> found)
    {
        foreach (Node child in n.Children())
        {
            if (condition.Matches(child)) found.Add(new AutomationElement(child));
            if ((scope & TreeScope.Descendants) != 0) Collect(child, scope, condition, found);
        }
    }

    public bool TryGetCurrentPattern(AutomationPattern pattern, out object? patternObject)
    {
        ArgumentNullException.ThrowIfNull(pattern);
        patternObject = null;
        if (ReferenceEquals(pattern, InvokePattern.Pattern) && Node.Supports("Invoke"))
            patternObject = new InvokePattern(Node);
        else if (ReferenceEquals(pattern, TogglePattern.Pattern) && Node.Supports("Toggle"))
            patternObject = new TogglePattern(Node);
        else if (ReferenceEquals(pattern, SelectionItemPattern.Pattern) && Node.Supports("SelectionItem"))
            patternObject = new SelectionItemPattern(Node);
        else if (ReferenceEquals(pattern, ExpandCollapsePattern.Pattern) && Node.Supports("ExpandCollapse"))
            patternObject = new ExpandCollapsePattern(Node);
        else if (ReferenceEquals(pattern, ValuePattern.Pattern) && Node.Supports("Value"))
            patternObject = new ValuePattern(Node);
        return patternObject != null;
    }

    /// Live properties: each read asks the element again, and fails once the
    /// element is gone.
    public struct AutomationElementInformation
    {
        private readonly Node node;

        internal AutomationElementInformation(Node node)
        {
            this.node = node;
        }

        public string Name => node.Name;
        public string HelpText => node.HelpText;
        public Rect BoundingRectangle => node.BoundingRectangle;
        public bool IsEnabled => node.IsEnabled;
        public bool IsPassword => node.IsPassword;
        public int NativeWindowHandle => node.NativeWindowHandle;
        public ControlType ControlType => node.ControlType;
        public bool HasKeyboardFocus => node.HasKeyboardFocus;
    }
}
