// Walks the control view, which for the world is its whole tree: every
// world element is a control.
using System;
using System.Collections.Generic;

namespace System.Windows.Automation;

public sealed class TreeWalker
{
    private TreeWalker() { }

    public static readonly TreeWalker ControlViewWalker = new();

    public AutomationElement? GetFirstChild(AutomationElement element)
    {
        ArgumentNullException.ThrowIfNull(element);
        element.CheckLive();
        List<Node> children = element.Node.Children();
        return children.Count == 0 ? null : new AutomationElement(children[0].Arrive());
    }

    public AutomationElement? GetNextSibling(AutomationElement element)
    {
        ArgumentNullException.ThrowIfNull(element);
        element.CheckLive();
        Node n = element.Node;
        if (n.Parent == null) return null;
        List<Node> siblings = n.Parent.Children();
        int next = n.Index + 1;
        return next < siblings.Count ? new AutomationElement(siblings[next].Arrive()) : null;
    }
}
