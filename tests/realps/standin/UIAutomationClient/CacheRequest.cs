// What a client asks UI Automation to fetch in one go: the properties, how
// far down the tree and through which view, and whether the elements it
// hands back stay live.
using System;
using System.Collections.Generic;

namespace System.Windows.Automation;

public enum AutomationElementMode
{
    None = 0,
    Full = 1,
}

public sealed class CacheRequest
{
    internal readonly List<AutomationProperty> Properties = new();
    private TreeScope treeScope = TreeScope.Element;
    private Condition treeFilter = Automation.ControlViewCondition;

    public CacheRequest() { }

    /// A cache reaches down from an element, never up.
    public TreeScope TreeScope
    {
        get => treeScope;
        set
        {
            if ((value & (TreeScope.Parent | TreeScope.Ancestors)) != 0)
                throw new ArgumentException("A cache request cannot reach the parent or the ancestors.", nameof(value));
            treeScope = value;
        }
    }

    /// The world is its control view; another filter is not modelled.
    public Condition TreeFilter
    {
        get => treeFilter;
        set
        {
            ArgumentNullException.ThrowIfNull(value);
            if (!ReferenceEquals(value, Automation.ControlViewCondition))
                throw new NotSupportedException("the stand-in caches through the control view only");
            treeFilter = value;
        }
    }

    public AutomationElementMode AutomationElementMode { get; set; } = AutomationElementMode.Full;

    public void Add(AutomationProperty property)
    {
        ArgumentNullException.ThrowIfNull(property);
        if (!Properties.Contains(property)) Properties.Add(property);
    }
}
