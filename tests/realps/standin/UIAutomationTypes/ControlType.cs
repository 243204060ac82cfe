// Every control type of managed UI Automation; an element's type in the
// world names one of these fields.
namespace System.Windows.Automation;

public class ControlType : AutomationIdentifier
{
    private ControlType(string name) : base("ControlType." + name) { }

    public static readonly ControlType Button = new("Button");
    public static readonly ControlType Calendar = new("Calendar");
    public static readonly ControlType CheckBox = new("CheckBox");
    public static readonly ControlType ComboBox = new("ComboBox");
    public static readonly ControlType Edit = new("Edit");
    public static readonly ControlType Hyperlink = new("Hyperlink");
    public static readonly ControlType Image = new("Image");
    public static readonly ControlType ListItem = new("ListItem");
    public static readonly ControlType List = new("List");
    public static readonly ControlType Menu = new("Menu");
    public static readonly ControlType MenuBar = new("MenuBar");
    public static readonly ControlType MenuItem = new("MenuItem");
    public static readonly ControlType ProgressBar = new("ProgressBar");
    public static readonly ControlType RadioButton = new("RadioButton");
    public static readonly ControlType ScrollBar = new("ScrollBar");
    public static readonly ControlType Slider = new("Slider");
    public static readonly ControlType Spinner = new("Spinner");
    public static readonly ControlType StatusBar = new("StatusBar");
    public static readonly ControlType Tab = new("Tab");
    public static readonly ControlType TabItem = new("TabItem");
    public static readonly ControlType Text = new("Text");
    public static readonly ControlType ToolBar = new("ToolBar");
    public static readonly ControlType ToolTip = new("ToolTip");
    public static readonly ControlType Tree = new("Tree");
    public static readonly ControlType TreeItem = new("TreeItem");
    public static readonly ControlType Custom = new("Custom");
    public static readonly ControlType Group = new("Group");
    public static readonly ControlType Thumb = new("Thumb");
    public static readonly ControlType DataGrid = new("DataGrid");
    public static readonly ControlType DataItem = new("DataItem");
    public static readonly ControlType Document = new("Document");
    public static readonly ControlType SplitButton = new("SplitButton");
    public static readonly ControlType Window = new("Window");
    public static readonly ControlType Pane = new("Pane");
    public static readonly ControlType Header = new("Header");
    public static readonly ControlType HeaderItem = new("HeaderItem");
    public static readonly ControlType Table = new("Table");
    public static readonly ControlType TitleBar = new("TitleBar");
    public static readonly ControlType Separator = new("Separator");
}
