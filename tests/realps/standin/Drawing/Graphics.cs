// Screen capture from the world: black where no display is, each display's
// color, then the windows from the bottom of the z-order up.
using System;
using System.ComponentModel;
using System.Globalization;
using System.IO;
using System.Text.Json.Nodes;
using Oxel.StandIn;

namespace System.Drawing;

public sealed class Graphics : MarshalByRefObject, IDisposable
{
    private readonly Image image;

    public System.Drawing.Drawing2D.InterpolationMode InterpolationMode { get; set; }

    public System.Drawing.Drawing2D.PixelOffsetMode PixelOffsetMode { get; set; }

    public void Dispose() { }

    /// Draws the whole image into the rectangle of this graphics' image. A
    /// shrink averages each target pixel's area of the source, as GDI+'s
    /// prefiltering high-quality modes do; the log names the mode.
    public void DrawImage(Image source, Rectangle rect)
    {
        ArgumentNullException.ThrowIfNull(source);
        int sw = source.width, sh = source.height, dw = rect.Width, dh = rect.Height;
        for (int y = 0; y < dh; y++)
        {
            int y0 = (int)((long)y * sh / dh), y1 = Math.Max(y0 + 1, (int)((long)(y + 1) * sh / dh));
            for (int x = 0; x < dw; x++)
            {
                int x0 = (int)((long)x * sw / dw), x1 = Math.Max(x0 + 1, (int)((long)(x + 1) * sw / dw));
                long r = 0, g = 0, b = 0, n = 0;
                for (int sy = y0; sy < y1 && sy < sh; sy++)
                for (int sx = x0; sx < x1 && sx < sw; sx++)
                {
                    uint p = source.pixels[sy * sw + sx];
                    r += (p >> 16) & 0xFF; g += (p >> 8) & 0xFF; b += p & 0xFF; n++;
                }
                int tx = rect.X + x, ty = rect.Y + y;
                if (n == 0 || tx < 0 || ty < 0 || tx >= image.width || ty >= image.height) continue;
                image.pixels[ty * image.width + tx] =
                    0xFF000000u | (uint)(r / n) << 16 | (uint)(g / n) << 8 | (uint)(b / n);
            }
        }
        World.Log("drawing", "draw", Text(sw), Text(sh), Text(dw), Text(dh), InterpolationMode.ToString(),
            PixelOffsetMode.ToString());
    }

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
            long dx = World.Long(d, "x", 0), dy = World.Long(d, "y", 0), dw = World.Long(d, "w", 0), dh = World.Long(d, "h", 0);
            if (World.Str(d, "color") == "noise")
                Noise(sourceX, sourceY, destinationX, destinationY, w, h, dx, dy, dw, dh);
            else
                Fill(sourceX, sourceY, destinationX, destinationY, w, h, World.Color(World.Str(d, "color"), 0xFF000000u),
                    dx, dy, dw, dh, false);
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

    /// A display whose colour is "noise" shows a different colour at every
    /// pixel (a function of the screen point): what no PNG encoder packs.
    private void Noise(long sx, long sy, long dx, long dy, long w, long h, long rx, long ry, long rw, long rh)
    {
        long x0 = Math.Max(sx, rx), y0 = Math.Max(sy, ry);
        long x1 = Math.Min(sx + w, rx + rw), y1 = Math.Min(sy + h, ry + rh);
        for (long y = y0; y < y1; y++)
        for (long x = x0; x < x1; x++)
        {
            long ix = x - sx + dx, iy = y - sy + dy;
            if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) continue;
            uint v = (uint)(x * 73856093 ^ y * 19349663);
            v ^= v >> 13; v *= 0x5bd1e995; v ^= v >> 15;
            image.pixels[iy * image.width + ix] = 0xFF000000u | (v & 0xFFFFFFu);
        }
    }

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
