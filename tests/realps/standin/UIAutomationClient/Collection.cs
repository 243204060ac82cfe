using System;
using System.Collections;

namespace System.Windows.Automation;

public class AutomationElementCollection : ICollection
{
    private readonly AutomationElement[] items;

    internal AutomationElementCollection(AutomationElement[] items)
    {
        this.items = items;
    }

    public AutomationElement this[int index] => items[index];

    public int Count => items.Length;

    public void CopyTo(Array array, int index) => items.CopyTo(array, index);

    public IEnumerator GetEnumerator() => items.GetEnumerator();

    bool ICollection.IsSynchronized => false;

    object ICollection.SyncRoot => items;
}
