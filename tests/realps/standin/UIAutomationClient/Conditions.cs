using System;

namespace System.Windows.Automation;

public abstract class Condition
{
    internal Condition() { }

    internal abstract bool Matches(Node node);
}

public class PropertyCondition : Condition
{
    private readonly AutomationProperty property;
    private readonly object value;

    public PropertyCondition(AutomationProperty property, object value)
    {
        ArgumentNullException.ThrowIfNull(property);
        // UI Automation checks the value's type against the property's.
        if (ReferenceEquals(property, AutomationElementIdentifiers.ProcessIdProperty))
        {
            if (value is not int)
                throw new ArgumentException("Value has the wrong type for this property: ProcessIdProperty takes an Int32.", nameof(value));
        }
        else
        {
            throw new NotSupportedException($"the stand-in filters on ProcessIdProperty only, not {property.ProgrammaticName}");
        }
        this.property = property;
        this.value = value;
    }

    internal override bool Matches(Node node) =>
        ReferenceEquals(property, AutomationElementIdentifiers.ProcessIdProperty) && !node.IsRoot && node.Pid == (int)value;
}
