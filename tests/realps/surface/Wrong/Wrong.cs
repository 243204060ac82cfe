// Each commented declaration here departs from .NET Framework 4.8 the way its
// comment says; Program.PlantedFaults lists what the check must report. The
// declarations without a comment match and must not be reported.
using System;

namespace System.Windows.Automation;

// Lives in UIAutomationTypes, and derives from AutomationIdentifier there
// (it is here for the signatures below).
public sealed class AutomationPattern { private AutomationPattern() { } }

public sealed class TreeWalker
{
    private TreeWalker() { }

    public AutomationElement GetFirstChild(AutomationElement element) => default;

    // The native API's name; the managed class has GetFirstChild.
    public AutomationElement GetFirstChildElement(AutomationElement element) => default;

    // A field in .NET Framework, not a property.
    public static TreeWalker ControlViewWalker => null;

    // No overload there takes the extra Int32.
    public AutomationElement GetNextSibling(AutomationElement element, int extra) => default;
}

// A class in .NET Framework, a struct here.
public struct AutomationElement
{
    // Static there, an instance property here.
    public AutomationElement RootElement => default;

    // Static there.
    public AutomationElement FromHandle(IntPtr hwnd) => default;

    // `out` there, `ref` here.
    public bool TryGetCurrentPattern(AutomationPattern pattern, ref object patternObject) => false;
}

public class AutomationElementCollection
{
    private AutomationElementCollection() { }

    // Int32 there.
    public long Count => 0;
}

public class BasePattern { internal BasePattern() { } }

// Derives from BasePattern there.
public class InvokePattern
{
    private InvokePattern() { }

    // Takes no argument there.
    public void Invoke(int times) { }
}

public class ValuePattern : BasePattern
{
    private ValuePattern() { }

    // An AutomationPattern there.
    public static readonly string Pattern = "";

    // Takes the string by value there.
    public void SetValue(ref string value) { }

    // A struct there.
    public class ValuePatternInformation
    {
        private ValuePatternInformation() { }

        // Get-only there.
        public string Value { get => ""; set { } }
    }
}

public enum PropertyConditionFlags
{
    None = 0,
    // 1 there.
    IgnoreCase = 5,
}

// Abstract but not static there.
public static class Condition { }

// No such type.
public class AutomationMagic { }

// Lives in UIAutomationTypes.
public enum TreeScope { Element = 1 }

// No public constructor there; the compiler gives this one a default one.
public class TextPattern : BasePattern { }
