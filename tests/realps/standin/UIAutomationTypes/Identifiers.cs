// The identifiers UI Automation clients pass around: properties, patterns
// and control types, each a single shared instance compared by reference.
using System;

namespace System.Windows.Automation;

public class AutomationIdentifier
{
    private readonly string programmaticName;

    internal AutomationIdentifier(string programmaticName)
    {
        this.programmaticName = programmaticName;
    }

    public string ProgrammaticName => programmaticName;
}

public class AutomationProperty : AutomationIdentifier
{
    internal AutomationProperty(string programmaticName) : base(programmaticName) { }
}

public class AutomationPattern : AutomationIdentifier
{
    internal AutomationPattern(string programmaticName) : base(programmaticName) { }
}

public static class AutomationElementIdentifiers
{
    public static readonly AutomationProperty ProcessIdProperty = new("AutomationElementIdentifiers.ProcessIdProperty");
    public static readonly AutomationProperty ControlTypeProperty = new("AutomationElementIdentifiers.ControlTypeProperty");
    public static readonly AutomationProperty NameProperty = new("AutomationElementIdentifiers.NameProperty");
    public static readonly AutomationProperty HelpTextProperty = new("AutomationElementIdentifiers.HelpTextProperty");
    public static readonly AutomationProperty BoundingRectangleProperty = new("AutomationElementIdentifiers.BoundingRectangleProperty");
    public static readonly AutomationProperty IsEnabledProperty = new("AutomationElementIdentifiers.IsEnabledProperty");
    public static readonly AutomationProperty IsPasswordProperty = new("AutomationElementIdentifiers.IsPasswordProperty");
    public static readonly AutomationProperty HasKeyboardFocusProperty = new("AutomationElementIdentifiers.HasKeyboardFocusProperty");
    public static readonly AutomationProperty NativeWindowHandleProperty = new("AutomationElementIdentifiers.NativeWindowHandleProperty");
    public static readonly AutomationProperty IsValuePatternAvailableProperty = new("AutomationElementIdentifiers.IsValuePatternAvailableProperty");
    public static readonly AutomationProperty IsTogglePatternAvailableProperty = new("AutomationElementIdentifiers.IsTogglePatternAvailableProperty");
    public static readonly AutomationProperty IsSelectionItemPatternAvailableProperty = new("AutomationElementIdentifiers.IsSelectionItemPatternAvailableProperty");
    public static readonly AutomationProperty IsExpandCollapsePatternAvailableProperty = new("AutomationElementIdentifiers.IsExpandCollapsePatternAvailableProperty");
}

public static class InvokePatternIdentifiers
{
    public static readonly AutomationPattern Pattern = new("InvokePatternIdentifiers.Pattern");
}

public static class ValuePatternIdentifiers
{
    public static readonly AutomationProperty ValueProperty = new("ValuePatternIdentifiers.ValueProperty");

    public static readonly AutomationPattern Pattern = new("ValuePatternIdentifiers.Pattern");
}

public static class ExpandCollapsePatternIdentifiers
{
    public static readonly AutomationProperty ExpandCollapseStateProperty = new("ExpandCollapsePatternIdentifiers.ExpandCollapseStateProperty");

    public static readonly AutomationPattern Pattern = new("ExpandCollapsePatternIdentifiers.Pattern");
}

public static class SelectionItemPatternIdentifiers
{
    public static readonly AutomationProperty IsSelectedProperty = new("SelectionItemPatternIdentifiers.IsSelectedProperty");

    public static readonly AutomationPattern Pattern = new("SelectionItemPatternIdentifiers.Pattern");
}

public static class TogglePatternIdentifiers
{
    public static readonly AutomationProperty ToggleStateProperty = new("TogglePatternIdentifiers.ToggleStateProperty");

    public static readonly AutomationPattern Pattern = new("TogglePatternIdentifiers.Pattern");
}

public enum ToggleState
{
    Off = 0,
    On = 1,
    Indeterminate = 2,
}

public enum ExpandCollapseState
{
    Collapsed = 0,
    Expanded = 1,
    PartiallyExpanded = 2,
    LeafNode = 3,
}

[Flags]
public enum TreeScope
{
    Element = 1,
    Children = 2,
    Descendants = 4,
    Parent = 8,
    Ancestors = 16,
    Subtree = Element | Children | Descendants,
}
