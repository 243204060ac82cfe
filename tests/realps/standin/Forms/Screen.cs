// The world's displays as Windows Forms screens.
using System;
using System.Collections.Generic;
using System.Drawing;
using System.IO;
using System.Text.Json.Nodes;
using Oxel.StandIn;

namespace System.Windows.Forms;

public class Screen
{
    private readonly Rectangle bounds;
    private readonly bool primary;
    private readonly string deviceName;

    private Screen(Rectangle bounds, bool primary, string deviceName)
    {
        this.bounds = bounds;
        this.primary = primary;
        this.deviceName = deviceName;
    }

    public static Screen[] AllScreens
    {
        get
        {
            var screens = new List<Screen>();
            JsonArray displays = World.Displays(World.Root);
            for (int i = 0; i < displays.Count; i++)
            {
                if (displays[i] is not JsonObject d)
                    throw new InvalidDataException($"display {i} is not a JSON object");
                screens.Add(new Screen(DisplayBounds(d), World.Bool(d, "primary", false),
                    World.Str(d, "name") ?? $"\\\\.\\DISPLAY{i + 1}"));
            }
            return screens.ToArray();
        }
    }

    public Rectangle Bounds => bounds;

    public bool Primary => primary;

    public string DeviceName => deviceName;

    internal static Rectangle DisplayBounds(JsonObject d) =>
        new((int)World.Long(d, "x", 0), (int)World.Long(d, "y", 0), (int)World.Long(d, "w", 0), (int)World.Long(d, "h", 0));
}

public class SystemInformation
{
    private SystemInformation() { }

    /// The bounding rectangle of all displays.
    public static Rectangle VirtualScreen
    {
        get
        {
            Rectangle all = Rectangle.Empty;
            bool first = true;
            foreach (JsonNode? n in World.Displays(World.Root))
            {
                if (n is not JsonObject d) continue;
                Rectangle b = Screen.DisplayBounds(d);
                all = first ? b : Rectangle.Union(all, b);
                first = false;
            }
            return all;
        }
    }
}
