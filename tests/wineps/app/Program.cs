// A window whose controls log what happens to them, one line each, to the
// file named by the first argument: the stage reads the effects of the
// program's tools here, not from the program's answers.
//   ready <pad left> <pad top> <pad width> <pad height> <hwnd> <window left> <window top>
//   active 1|0                     the window became, or stopped being, the active one
//   down|up <button> <x> <y>       a button on the pad (screen pixels)
//   wheel <delta>                  a wheel turn, wherever it landed
//   key <keys>                     a key down, as WinForms names it (every one:
//                                  also those the text box or the dialog keys take)
//   text <base64 of UTF-8>         the text box's whole text, on each change
// Other modes, for a second process's view of the desktop:
//   --clipboard-out FILE   the clipboard's text as UTF-8 ("-" alone when it holds none)
//   --clipboard-in FILE    puts the file's UTF-8 text on the clipboard
//   --windows FILE         "name|title" of each process with a main window
using System;
using System.Drawing;
using System.IO;
using System.Text;
using System.Windows.Forms;

static class Program {
  // The pad's two halves, which the screenshots must show.
  public static readonly Color Left = Color.FromArgb(200, 40, 40);
  public static readonly Color Right = Color.FromArgb(40, 60, 210);

  [STAThread]
  static void Main(string[] args) {
    var utf8 = new UTF8Encoding(false);
    switch (args[0]) {
      case "--clipboard-out":
        File.WriteAllText(args[1], Clipboard.ContainsText() ? Clipboard.GetText() : "-", utf8);
        return;
      case "--clipboard-in":
        Clipboard.SetText(File.ReadAllText(args[1], utf8));
        return;
      case "--windows":
        var lines = new StringBuilder();
        foreach (var p in System.Diagnostics.Process.GetProcesses()) {
          if (p.MainWindowHandle != IntPtr.Zero) lines.Append(p.ProcessName + "|" + p.MainWindowTitle + "\n");
        }
        File.WriteAllText(args[1], lines.ToString(), utf8);
        return;
    }
    Application.EnableVisualStyles();
    Application.Run(new LogForm(args[0]));
  }
}

sealed class LogForm : Form {
  readonly StreamWriter log;
  readonly Panel pad = new Panel();
  readonly TextBox box = new TextBox();

  public LogForm(string logPath) {
    log = new StreamWriter(logPath, true, new UTF8Encoding(false)) { AutoFlush = true, NewLine = "\n" };
    Text = "OxelWinePs";
    StartPosition = FormStartPosition.Manual;
    Location = new Point(120, 90);
    ClientSize = new Size(400, 300);
    FormBorderStyle = FormBorderStyle.FixedSingle;
    pad.SetBounds(0, 0, 400, 150);
    pad.Paint += (s, e) => {
      using var l = new SolidBrush(Program.Left);
      using var r = new SolidBrush(Program.Right);
      e.Graphics.FillRectangle(l, 0, 0, 200, 150);
      e.Graphics.FillRectangle(r, 200, 0, 200, 150);
    };
    pad.MouseDown += (s, e) => Mouse("down", e);
    pad.MouseUp += (s, e) => Mouse("up", e);
    box.Multiline = true;
    box.AcceptsReturn = true;
    box.SetBounds(0, 150, 400, 150);
    box.TextChanged += (s, e) => Write("text " + Convert.ToBase64String(Encoding.UTF8.GetBytes(box.Text)));
    foreach (Control c in new Control[] { this, pad, box }) c.MouseWheel += (s, e) => Write("wheel " + e.Delta);
    Controls.Add(pad);
    Controls.Add(box);
    Shown += (s, e) => {
      box.Focus();
      Point at = pad.PointToScreen(Point.Empty);
      Write($"ready {at.X} {at.Y} {pad.Width} {pad.Height} {Handle.ToInt64()} {Bounds.X} {Bounds.Y}");
    };
    Activated += (s, e) => Write("active 1");
    Deactivate += (s, e) => Write("active 0");
  }

  // Called for every key down before any control acts on it.
  protected override bool ProcessCmdKey(ref Message msg, Keys keyData) {
    Write("key " + keyData);
    return base.ProcessCmdKey(ref msg, keyData);
  }

  void Mouse(string what, MouseEventArgs e) {
    Point at = pad.PointToScreen(e.Location);
    Write($"{what} {e.Button} {at.X} {at.Y}");
  }

  void Write(string line) => log.WriteLine(line);
}
