// The clipboard's one member the scripts use: Clear, for an empty write.
// The text lives in the file "clipboard" beside the world, as for xclip.
using System.IO;
using Oxel.StandIn;

namespace System.Windows.Forms;

public sealed class Clipboard
{
    private Clipboard()
    {
    }

    public static void Clear()
    {
        string dir = Path.GetDirectoryName(Path.GetFullPath(World.WorldPath)) ?? ".";
        File.WriteAllBytes(Path.Combine(dir, "clipboard"), Array.Empty<byte>());
        World.Log("forms", "clipboard", "clear");
    }
}
