namespace System.Drawing.Imaging;

public sealed class ImageFormat
{
    private ImageFormat() { }

    private static readonly ImageFormat png = new();

    /// PNG is the one format the stand-in writes.
    public static ImageFormat Png => png;
}
