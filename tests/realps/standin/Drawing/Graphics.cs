// Screen capture from the world: black where no display is, each display's
// color, then the windows from the bottom of the z-order up.
using System;
using System.ComponentModel;
using System.Globalization;
using System.IO;
using System.Text.Json.Nodes;
using Oxel.StandIn;

namespace System.Drawing;

public sealed class Graphics : MarshalByRefObject
{
    private readonly Image image;

    private Graphics(Image image)
    {
        this.image = image;
    }

    public static Graphics FromImage(Image image)
    {
        ArgumentNullException.ThrowIfNull(image);
        return new Graphics(image);
    }

    public void CopyFromScreen(Point upperLeftSource, Point upperLeftDestination, Size blockRegionSize) =>
        CopyFromScreen(upperLeftSource.X, upperLeftSource.Y, upperLeftDestination.X, upperLeftDestination.Y,
            blockRegionSize);

    public void CopyFromScreen(int sourceX, int sourceY, int destinationX, int destinationY, Size blockRegionSize)
    {
        // A locked session has no screen to read.
        if (World.Fault("capture")) throw new Win32Exception(6, "The handle is invalid.");
        int w = blockRegionSize.Width, h = blockRegionSize.Height;
        Fill(sourceX, sourceY, destinationX, destinationY, w, h, 0xFF000000u, 0, 0, int.MaxValue, int.MaxValue, true);
        JsonObject world = World.Root;
        foreach (JsonNode? n in World.Displays(world))
        {
            if (n is not JsonObject d) continue;
            Fill(sourceX, sourceY, destinationX, destinationY, w, h, World.Color(World.Str(d, "color"), 0xFF000000u),
                World.Long(d, "x", 0), World.Long(d, "y", 0), World.Long(d, "w", 0), World.Long(d, "h", 0), false);
        }
        JsonArray windows = World.Windows(world);
        for (int i = windows.Count - 1; i >= 0; i--)
        {
            if (windows[i] is not JsonObject win) throw new InvalidDataException($"window {i} is not a JSON object");
            double[]? r = World.Rect(win);
            if (r == null) continue;
            Fill(sourceX, sourceY, destinationX, destinationY, w, h, World.Color(World.Str(win, "color"), 0xFFFFFFFFu),
                (long)r[0], (long)r[1], (long)r[2], (long)r[3], false);
        }
        World.Log("drawing", "capture", Text(sourceX), Text(sourceY), Text(w), Text(h));
    }

    private static string Text(int v) => v.ToString(CultureInfo.InvariantCulture);

    /// Paints the part of screen rectangle (rx, ry, rw, rh) that lies in the
    /// copied block into the image, clipped to the image; `everything` paints
    /// the whole block.
    private void Fill(long sx, long sy, long dx, long dy, long w, long h, uint color,
                      long rx, long ry, long rw, long rh, bool everything)
    {
        long x0 = sx, y0 = sy, x1 = sx + w, y1 = sy + h;
        if (!everything)
        {
            x0 = Math.Max(x0, rx);
            y0 = Math.Max(y0, ry);
            x1 = Math.Min(x1, rx + rw);
            y1 = Math.Min(y1, ry + rh);
        }
        // screen -> image coordinates, then clip to the image
        long ix0 = Math.Max(x0 - sx + dx, 0), iy0 = Math.Max(y0 - sy + dy, 0);
        long ix1 = Math.Min(x1 - sx + dx, image.width), iy1 = Math.Min(y1 - sy + dy, image.height);
        if (ix1 <= ix0) return;
        for (long y = iy0; y < iy1; y++)
        {
            Array.Fill(image.pixels, color, (int)(y * image.width + ix0), (int)(ix1 - ix0));
        }
    }
}
