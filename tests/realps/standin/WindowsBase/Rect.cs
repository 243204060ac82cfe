// System.Windows.Rect as UI Automation hands it out: a bounding rectangle in
// screen pixels, or Rect.Empty for an element that has none.
using System;

namespace System.Windows;

public struct Rect
{
    private readonly double x, y, width, height;

    public Rect(double x, double y, double width, double height)
    {
        if (width < 0 || height < 0)
            throw new ArgumentException("Width and Height must be non-negative.");
        this.x = x;
        this.y = y;
        this.width = width;
        this.height = height;
    }

    // The empty rectangle of WPF: it has no position, and a negative size no
    // real rectangle can have, so arithmetic on it shows up at once.
    private Rect(bool _)
    {
        x = double.PositiveInfinity;
        y = double.PositiveInfinity;
        width = double.NegativeInfinity;
        height = double.NegativeInfinity;
    }

    public static Rect Empty => new Rect(true);

    public bool IsEmpty => width < 0;

    public double X => x;
    public double Y => y;
    public double Width => width;
    public double Height => height;
}
