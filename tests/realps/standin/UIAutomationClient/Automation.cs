// The views of the tree. Every world element is a control, so the control
// view holds them all.
namespace System.Windows.Automation;

public static class Automation
{
    public static readonly Condition ControlViewCondition = new ControlView();

    private sealed class ControlView : Condition
    {
        internal override bool Matches(Node node) => true;
    }
}
