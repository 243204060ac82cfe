Add-Type -AssemblyName 'UIAutomationClient','UIAutomationTypes','WindowsBase';
Add-Type -ReferencedAssemblies ([System.Windows.Automation.AutomationElement].Assembly.Location),([System.Windows.Automation.ControlType].Assembly.Location),([System.Windows.Rect].Assembly.Location) -TypeDefinition @'
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;
using System.Windows;
using System.Windows.Automation;
// The element dump and the path steps in compiled code: a window's subtree
// comes in one cache fetch. A fetch that fails (an element vanished while it
// was read) falls back to the walker, one element at a time, so that rows and
// paths come out as a live walk gives them.
public static class OxelUia {
static readonly CultureInfo Inv = CultureInfo.InvariantCulture;
static readonly TreeWalker Walker = TreeWalker.ControlViewWalker;
static readonly AutomationProperty[] RowProperties = {
AutomationElement.ControlTypeProperty, AutomationElement.NameProperty, AutomationElement.HelpTextProperty,
AutomationElement.BoundingRectangleProperty, AutomationElement.IsEnabledProperty, AutomationElement.IsPasswordProperty,
AutomationElement.HasKeyboardFocusProperty, AutomationElement.NativeWindowHandleProperty,
AutomationElement.IsValuePatternAvailableProperty, AutomationElement.IsTogglePatternAvailableProperty,
AutomationElement.IsSelectionItemPatternAvailableProperty, AutomationElement.IsExpandCollapsePatternAvailableProperty,
ValuePattern.ValueProperty, TogglePattern.ToggleStateProperty, SelectionItemPattern.IsSelectedProperty,
ExpandCollapsePattern.ExpandCollapseStateProperty };
static CacheRequest Request(TreeScope scope, AutomationElementMode mode, AutomationProperty[] properties) {
CacheRequest r = new CacheRequest();
r.TreeScope = scope; r.TreeFilter = Automation.ControlViewCondition; r.AutomationElementMode = mode;
foreach (AutomationProperty p in properties) r.Add(p);
return r;
}
public static string Clean(string s) {
if (s == null) return "";
int m = {{maxUnits}};
if (s.Length > m) s = s.Substring(0, char.IsHighSurrogate(s[m - 1]) ? m - 1 : m);
StringBuilder b = new StringBuilder(s);
for (int i = 0; i < b.Length; i++) { char c = b[i]; if (c == '|' || c == '\r' || c == '\n' || c == '\t') b[i] = ' '; }
return b.ToString().TrimEnd(' ');
}
// Texts and handles only: a property the element does not support reads
// as a marker object, which is no text.
static string Text(object v) { return v is int ? ((int)v).ToString(Inv) : v as string; }
static bool IsTrue(object v) { return v is bool && (bool)v; }
static string Flag(object v) { return IsTrue(v) ? "1" : "0"; }
static string Role(object v) {
ControlType t = v as ControlType;
string s = t == null ? null : t.ProgrammaticName;
if (s == null) return "";
return s.StartsWith("ControlType.", StringComparison.OrdinalIgnoreCase) ? s.Substring(12) : s;
}
static string Rc(object v) {
const string none = "0|0|0|0";
if (!(v is Rect)) return none;
Rect r = (Rect)v;
if (r.IsEmpty) return none;
try { return Px(r.X) + "|" + Px(r.Y) + "|" + Px(r.Width) + "|" + Px(r.Height); }
catch (OverflowException) { return none; }
}
static string Px(double d) { return Convert.ToInt32(d).ToString(Inv); }
// The rows so far. An array, not a List: PowerShell 7 leaves
// System.Collections out of a class that names its own references.
sealed class Rows {
public string[] Items = new string[64]; public int Count;
public void Add(string row) { if (Count == Items.Length) Array.Resize(ref Items, Count * 2); Items[Count++] = row; }
}
sealed class Walk {
readonly bool cached; readonly int maxDepth, cap; readonly Rows rows;
public int N;
public Walk(bool cached, int maxDepth, int cap, Rows rows, int n) { this.cached = cached; this.maxDepth = maxDepth; this.cap = cap; this.rows = rows; N = n; }
bool TryRead(AutomationElement e, AutomationProperty p, out object v) {
try { v = cached ? e.GetCachedPropertyValue(p) : e.GetCurrentPropertyValue(p); return true; }
catch (Exception) { v = null; return false; }
}
// A property that cannot be read reads as nothing.
object Read(AutomationElement e, AutomationProperty p) { object v; TryRead(e, p, out v); return v; }
public void Window(AutomationElement w, int o) {
rows.Add("0|" + o.ToString(Inv) + "|Window|" + Clean(Text(Read(w, AutomationElement.NameProperty))) + "|||" +
Rc(Read(w, AutomationElement.BoundingRectangleProperty)) + "|" + Flag(Read(w, AutomationElement.IsEnabledProperty)) + "|" +
Text(Read(w, AutomationElement.NativeWindowHandleProperty)));
N++;
Visit(w, 1, o.ToString(Inv));
}
void Visit(AutomationElement e, int d, string p) {
if (N >= cap) return;
string row = Row(e, d, p);
if (row == null) return;
rows.Add(row); N++;
if (d >= maxDepth) return;
int k = 1;
foreach (AutomationElement ch in Children(e)) { if (N >= cap) break; Visit(ch, d + 1, p + "." + k.ToString(Inv)); k++; }
}
IEnumerable<AutomationElement> Children(AutomationElement e) {
if (cached) {
AutomationElementCollection kids = null;
try { kids = e.CachedChildren; } catch (InvalidOperationException) { }
if (kids == null) yield break;
foreach (AutomationElement k in kids) yield return k;
yield break;
}
AutomationElement ch = Step(e, true);
while (ch != null) { yield return ch; ch = Step(ch, false); }
}
static AutomationElement Step(AutomationElement e, bool down) {
try { return down ? Walker.GetFirstChild(e) : Walker.GetNextSibling(e); } catch (Exception) { return null; }
}
// Null when the element cannot say whether it has a value: it is gone.
string Row(AutomationElement e, int d, string p) {
string v = null;
if (!IsTrue(Read(e, AutomationElement.IsPasswordProperty))) {
object has;
if (!TryRead(e, AutomationElement.IsValuePatternAvailableProperty, out has)) return null;
if (IsTrue(has)) v = Text(Read(e, ValuePattern.ValueProperty));
}
string row = d.ToString(Inv) + "|" + p + "|" + Role(Read(e, AutomationElement.ControlTypeProperty)) + "|" +
Clean(Text(Read(e, AutomationElement.NameProperty))) + "|" + Clean(v) + "|" +
Clean(Text(Read(e, AutomationElement.HelpTextProperty))) + "|" + Rc(Read(e, AutomationElement.BoundingRectangleProperty)) + "|" +
Flag(Read(e, AutomationElement.IsEnabledProperty));
string st = States(e);
return st.Length > 0 ? row + "||" + st : row;
}
// All the letters or none: a pattern the element cannot be asked about
// leaves the states out.
string States(AutomationElement e) {
object toggle, select, expand;
if (!TryRead(e, AutomationElement.IsTogglePatternAvailableProperty, out toggle) ||
!TryRead(e, AutomationElement.IsSelectionItemPatternAvailableProperty, out select) ||
!TryRead(e, AutomationElement.IsExpandCollapsePatternAvailableProperty, out expand)) return "";
StringBuilder s = new StringBuilder();
try {
if (IsTrue(toggle)) { int t = Convert.ToInt32(Read(e, TogglePattern.ToggleStateProperty), Inv); if (t == 1) s.Append("{{stateOn}}"); else if (t == 0) s.Append("{{stateOff}}"); else if (t == 2) s.Append("{{stateMixed}}"); }
if (IsTrue(select) && IsTrue(Read(e, SelectionItemPattern.IsSelectedProperty))) s.Append("{{stateSelected}}");
if (IsTrue(expand)) { int x = Convert.ToInt32(Read(e, ExpandCollapsePattern.ExpandCollapseStateProperty), Inv); if (x == 1 || x == 2) s.Append("{{stateExpanded}}"); else if (x == 0) s.Append("{{stateCollapsed}}"); }
} catch (Exception) { return ""; }
if (IsTrue(Read(e, AutomationElement.HasKeyboardFocusProperty))) s.Append("{{stateFocused}}");
return s.ToString();
}
}
// The rows of the process's windows, each a header row and then its
// elements depth first; null when the process has no window.
public static string[] Dump(int pid, int maxDepth, int maxRows) {
AutomationElementCollection wins = AutomationElement.RootElement.FindAll(TreeScope.Children,
new PropertyCondition(AutomationElement.ProcessIdProperty, pid));
if (wins.Count == 0) return null;
CacheRequest all = Request(TreeScope.Subtree, AutomationElementMode.None, RowProperties);
Rows rows = new Rows();
int n = 0, o = 0;
foreach (AutomationElement w in wins) {
o++;
AutomationElement c = null;
// Past the cap a window is only its header row: nothing to fetch.
if (n < maxRows) { try { c = w.GetUpdatedCache(all); } catch (Exception) { } }
Walk walk = new Walk(c != null, maxDepth, maxRows, rows, n);
walk.Window(c ?? w, o);
n = walk.N;
}
Array.Resize(ref rows.Items, rows.Count);
return rows.Items;
}
// The element's k-th child (from 1) as the dump numbers it, or null.
public static AutomationElement Child(AutomationElement e, int k) {
if (k < 1) return null;
try {
AutomationElementCollection kids = e.GetUpdatedCache(Request(TreeScope.Element | TreeScope.Children, AutomationElementMode.Full, new AutomationProperty[0])).CachedChildren;
if (kids == null || k > kids.Count) return null;
return kids[k - 1];
} catch (Exception) { }
try {
AutomationElement ch = Walker.GetFirstChild(e);
for (int j = 1; j < k && ch != null; j++) ch = Walker.GetNextSibling(ch);
return ch;
} catch (Exception) { return null; }
}
}
'@;
