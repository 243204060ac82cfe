// The element objects a client holds: thin handles on world nodes.
using System;
using System.Collections.Generic;

namespace System.Windows.Automation;

public sealed class AutomationElement
{
    internal readonly Node Node;
    private readonly Cache? cache;
    private readonly bool live;

    internal AutomationElement(Node node) : this(node, null, true) { }

    private AutomationElement(Node node, Cache? cache, bool live)
    {
        Node = node;
        this.cache = cache;
        this.live = live;
    }

    public static readonly AutomationProperty ProcessIdProperty = AutomationElementIdentifiers.ProcessIdProperty;
    public static readonly AutomationProperty ControlTypeProperty = AutomationElementIdentifiers.ControlTypeProperty;
    public static readonly AutomationProperty NameProperty = AutomationElementIdentifiers.NameProperty;
    public static readonly AutomationProperty HelpTextProperty = AutomationElementIdentifiers.HelpTextProperty;
    public static readonly AutomationProperty BoundingRectangleProperty = AutomationElementIdentifiers.BoundingRectangleProperty;
    public static readonly AutomationProperty IsEnabledProperty = AutomationElementIdentifiers.IsEnabledProperty;
    public static readonly AutomationProperty IsPasswordProperty = AutomationElementIdentifiers.IsPasswordProperty;
    public static readonly AutomationProperty HasKeyboardFocusProperty = AutomationElementIdentifiers.HasKeyboardFocusProperty;
    public static readonly AutomationProperty NativeWindowHandleProperty = AutomationElementIdentifiers.NativeWindowHandleProperty;
    public static readonly AutomationProperty IsValuePatternAvailableProperty = AutomationElementIdentifiers.IsValuePatternAvailableProperty;
    public static readonly AutomationProperty IsTogglePatternAvailableProperty = AutomationElementIdentifiers.IsTogglePatternAvailableProperty;
    public static readonly AutomationProperty IsSelectionItemPatternAvailableProperty = AutomationElementIdentifiers.IsSelectionItemPatternAvailableProperty;
    public static readonly AutomationProperty IsExpandCollapsePatternAvailableProperty = AutomationElementIdentifiers.IsExpandCollapsePatternAvailableProperty;

    /// What one fetch brought: each property's value, or the failure its read
    /// met (thrown again when the property is read from the cache); the
    /// children when the scope reached them.
    private sealed record Cache(Dictionary<AutomationProperty, object?> Values, List<AutomationElement>? Children);

    /// An element of a cache request without a full reference carries only
    /// what was fetched.
    internal void CheckLive()
    {
        if (!live)
            throw new InvalidOperationException("The element was fetched without a full reference: only its cached properties can be read.");
    }

    /// One fetch of the element and, as the request's scope says, its
    /// children or all its descendants. An element that vanished as the
    /// fetch reached it fails the whole fetch, as a walker step onto it fails.
    public AutomationElement GetUpdatedCache(CacheRequest request)
    {
        ArgumentNullException.ThrowIfNull(request);
        CheckLive();
        return Fetch(Node, request, 0);
    }

    private static AutomationElement Fetch(Node node, CacheRequest request, int level)
    {
        TreeScope scope = request.TreeScope;
        if (level > 0) node.Arrive();
        bool inScope = level == 0 ? (scope & TreeScope.Element) != 0
            : level == 1 ? (scope & (TreeScope.Children | TreeScope.Descendants)) != 0
            : (scope & TreeScope.Descendants) != 0;
        var values = new Dictionary<AutomationProperty, object?>();
        if (inScope)
        {
            foreach (AutomationProperty p in request.Properties)
            {
                try { values[p] = node.Property(p); }
                catch (Exception e) when (e is ElementNotAvailableException or InvalidOperationException) { values[p] = e; }
            }
        }
        bool down = level == 0 ? (scope & (TreeScope.Children | TreeScope.Descendants)) != 0
            : (scope & TreeScope.Descendants) != 0;
        List<AutomationElement>? children = null;
        if (down)
        {
            children = new List<AutomationElement>();
            foreach (Node child in node.Children()) children.Add(Fetch(child, request, level + 1));
        }
        return new AutomationElement(node, new Cache(values, children),
                                     request.AutomationElementMode == AutomationElementMode.Full);
    }

    public object GetCachedPropertyValue(AutomationProperty property)
    {
        ArgumentNullException.ThrowIfNull(property);
        if (cache == null || !cache.Values.TryGetValue(property, out object? v))
            throw new InvalidOperationException($"{property.ProgrammaticName} was not in the cache request.");
        if (v is Exception e) throw e;
        return v!;
    }

    public AutomationElementCollection CachedChildren
    {
        get
        {
            if (cache?.Children == null)
                throw new InvalidOperationException("The children of this element were not in the cache request.");
            return new AutomationElementCollection(cache.Children.ToArray());
        }
    }

    public object GetCurrentPropertyValue(AutomationProperty property)
    {
        ArgumentNullException.ThrowIfNull(property);
        CheckLive();
        return Node.Property(property);
    }

    public static AutomationElement RootElement => new(Node.Root());

    public AutomationElementInformation Current
    {
        get
        {
            CheckLive();
            return new(Node);
        }
    }

    public AutomationElementCollection FindAll(TreeScope scope, Condition condition)
    {
        ArgumentNullException.ThrowIfNull(condition);
        CheckLive();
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
        CheckLive();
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
