// SendKeys as the documented grammar reads it: a character is its own key;
// {NAME} or {NAME n} names a key (n presses); {x} sends a one-character key,
// which is how + ^ % ~ ( ) { } are sent as themselves; + ^ % hold shift, ctrl
// and alt for the next key or for a parenthesized group; ~ is ENTER.
// The whole string is read before anything is pressed, so a malformed one
// presses nothing and throws ArgumentException.
using System;
using System.Collections.Generic;
using System.Globalization;
using Oxel.StandIn;

namespace System.Windows.Forms;

public class SendKeys
{
    private SendKeys() { }

    public static void SendWait(string keys)
    {
        foreach ((string mods, string key) in KeyGrammar.Parse(keys ?? ""))
            World.Log("sendkeys", "press", mods, key);
    }
}

internal static class KeyGrammar
{
    private const int Shift = 1, Ctrl = 2, Alt = 4;

    // Every spelling SendKeys accepts, mapped to one name per key so that a
    // log shows which key went down, not how it was written.
    private static readonly Dictionary<string, string> Names = BuildNames();

    private static Dictionary<string, string> BuildNames()
    {
        var names = new Dictionary<string, string>(StringComparer.OrdinalIgnoreCase);
        foreach (string n in new[]
                 {
                     "BACKSPACE", "BREAK", "CAPSLOCK", "DELETE", "DOWN", "END", "ENTER", "ESC", "HELP", "HOME",
                     "INSERT", "LEFT", "NUMLOCK", "PGDN", "PGUP", "PRTSC", "RIGHT", "SCROLLLOCK", "TAB", "UP",
                     "ADD", "SUBTRACT", "MULTIPLY", "DIVIDE",
                 })
            names[n] = n;
        for (int f = 1; f <= 16; f++)
            names["F" + f.ToString(CultureInfo.InvariantCulture)] = "F" + f.ToString(CultureInfo.InvariantCulture);
        names["BS"] = "BACKSPACE";
        names["BKSP"] = "BACKSPACE";
        names["DEL"] = "DELETE";
        names["INS"] = "INSERT";
        return names;
    }

    private static ArgumentException Bad(string why, string keys) =>
        new($"SendKeys string '{keys}' is not valid: {why}.", nameof(keys));

    internal static List<(string mods, string key)> Parse(string keys)
    {
        var presses = new List<(string, string)>();
        var groups = new Stack<int>();   // modifiers each open parenthesis holds
        int held = 0;                    // union of the groups' modifiers
        int pending = 0;                 // modifiers typed for the next key or group

        void Press(string key, int count)
        {
            string mods = ModText(pending | held);
            for (int n = 0; n < count; n++) presses.Add((mods, key));
            pending = 0;
        }

        int i = 0;
        while (i < keys.Length)
        {
            char c = keys[i];
            switch (c)
            {
                case '+':
                case '^':
                case '%':
                    int m = c == '+' ? Shift : c == '^' ? Ctrl : Alt;
                    if (((pending | held) & m) != 0) throw Bad($"'{c}' repeats a modifier already held", keys);
                    pending |= m;
                    i++;
                    break;
                case '(':
                    groups.Push(pending);
                    held |= pending;
                    pending = 0;
                    i++;
                    break;
                case ')':
                    if (groups.Count == 0) throw Bad("')' closes no group", keys);
                    groups.Pop();
                    held = 0;
                    foreach (int g in groups) held |= g;
                    pending = 0;
                    i++;
                    break;
                case '~':
                    Press("ENTER", 1);
                    i++;
                    break;
                case '{':
                    (string key, int count, int end) = Braced(keys, i);
                    Press(key, count);
                    i = end;
                    break;
                case '}':
                    throw Bad("'}' closes no brace", keys);
                default:
                    int len = char.IsSurrogatePair(keys, i) ? 2 : 1;
                    Press(keys.Substring(i, len), 1);
                    i += len;
                    break;
            }
        }
        if (groups.Count != 0) throw Bad("a '(' is never closed", keys);
        return presses;
    }

    /// Reads "{name}" or "{name count}" starting at `open`; the first
    /// character after the brace always belongs to the name, which is what
    /// lets "{}}" and "{{}" name the braces themselves.
    private static (string key, int count, int end) Braced(string keys, int open)
    {
        int i = open + 1;
        if (i >= keys.Length) throw Bad("'{' is never closed", keys);
        i += char.IsSurrogatePair(keys, i) ? 2 : 1;
        while (i < keys.Length && keys[i] != '}' && keys[i] != ' ') i++;
        string name = keys.Substring(open + 1, i - open - 1);
        int count = 1;
        if (i < keys.Length && keys[i] == ' ')
        {
            while (i < keys.Length && keys[i] == ' ') i++;
            int digits = i;
            while (i < keys.Length && keys[i] >= '0' && keys[i] <= '9') i++;
            if (i == digits || !int.TryParse(keys.AsSpan(digits, i - digits), NumberStyles.None,
                    CultureInfo.InvariantCulture, out count))
                throw Bad($"'{{{name} ...}}' needs a repeat count", keys);
        }
        if (i >= keys.Length) throw Bad("'{' is never closed", keys);
        if (keys[i] != '}') throw Bad($"'{{{name} ...' has more than a repeat count", keys);
        bool oneChar = name.Length == 1 || (name.Length == 2 && char.IsSurrogatePair(name, 0));
        string key = oneChar ? name
            : Names.TryGetValue(name, out string? canonical) ? canonical
            : throw Bad($"'{name}' is not a key name", keys);
        return (key, count, i + 1);
    }

    private static string ModText(int mods)
    {
        var parts = new List<string>(3);
        if ((mods & Ctrl) != 0) parts.Add("ctrl");
        if ((mods & Alt) != 0) parts.Add("alt");
        if ((mods & Shift) != 0) parts.Add("shift");
        return string.Join("+", parts);
    }
}
