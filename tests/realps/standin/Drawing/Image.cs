// Images that keep their pixels (32-bit ARGB, as GDI+'s default format) and
// save as real PNG files.
using System;
using System.Drawing.Imaging;
using System.Globalization;
using System.Runtime.InteropServices;
using Oxel.StandIn;

namespace System.Drawing;

public abstract class Image : MarshalByRefObject, IDisposable
{
    internal readonly int width, height;
    internal readonly uint[] pixels;   // row-major 0xAARRGGBB

    internal Image(int width, int height)
    {
        this.width = width;
        this.height = height;
        pixels = new uint[checked(width * height)];
    }

    public int Width => width;
    public int Height => height;
    public Size Size => new(width, height);

    public void Dispose() { }

    public void Save(System.IO.Stream stream, ImageFormat format)
    {
        ArgumentNullException.ThrowIfNull(stream);
        ArgumentNullException.ThrowIfNull(format);
        byte[] png = Png.Encode(width, height, pixels);
        stream.Write(png, 0, png.Length);
        World.Log("drawing", "save", "stream", width.ToString(CultureInfo.InvariantCulture),
            height.ToString(CultureInfo.InvariantCulture));
    }

    public void Save(string filename, ImageFormat format)
    {
        ArgumentNullException.ThrowIfNull(filename);
        ArgumentNullException.ThrowIfNull(format);
        byte[] png = Png.Encode(width, height, pixels);
        try
        {
            System.IO.File.WriteAllBytes(filename, png);
        }
        catch (Exception e) when (e is System.IO.IOException or UnauthorizedAccessException or ArgumentException or NotSupportedException)
        {
            // What GDI+ says for any file it cannot write.
            throw new ExternalException("A generic error occurred in GDI+.", unchecked((int)0x80004005));
        }
        World.Log("drawing", "save", filename, width.ToString(CultureInfo.InvariantCulture),
            height.ToString(CultureInfo.InvariantCulture));
    }
}

public sealed class Bitmap : Image
{
    public Bitmap(int width, int height) : base(Check(width, height), height) { }

    // GDI+ refuses empty bitmaps and ones too large to allocate with the
    // same words.
    private static int Check(int width, int height)
    {
        if (width <= 0 || height <= 0 || (long)width * height > int.MaxValue / 4)
            throw new ArgumentException("Parameter is not valid.");
        return width;
    }
}
