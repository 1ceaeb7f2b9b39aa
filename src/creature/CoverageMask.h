#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>

namespace blumo {

// An 8-bit coverage mask over a rectangle of device pixels. The soft layers (glow, shadows,
// shade, rim light, highlight, card shadows) are each one colour, so blurring their coverage
// and tinting it is all they need, and far cheaper than blurring colour images.
class CoverageMask {
public:
    CoverageMask() = default;
    // A clear mask over rect, stored one cell per `cell` × `cell` device pixels (1 or 2): a mask
    // that is going to be blurred wide loses nothing visible on the coarser grid and costs a quarter.
    explicit CoverageMask(const QRect& rect, int cell = 1);

    const QRect& rect() const { return rect_; }
    bool isEmpty() const { return rect_.isEmpty(); }
    // Coverage at a device pixel; 0 outside the rectangle.
    int at(int x, int y) const;

    // Adds the antialiased coverage of a path given in device pixels, non-zero winding. The
    // rasteriser is our own, single-threaded: Qt's spreads small fills over worker threads,
    // which costs more in wake-ups than the fill itself at this size.
    void paint(const QPainterPath& path);
    // Coverage becomes its complement: the shape's surround.
    void invert();
    // A Gaussian blur of standard deviation sigma device pixels, as three box passes each way.
    // What lies outside the rectangle counts as clear.
    void blur(double sigma);
    // Paints colour at opacity through the mask, source-over, into a premultiplied ARGB32 image;
    // with a clip, only where the clip covers too (an antialiased clip shape).
    void composite(QImage& target, const QColor& colour, double opacity, const CoverageMask* clip = nullptr) const;
    // Paints a radial gradient of three evenly spaced stops through the mask, source-over.
    void compositeRadial(QImage& target, const QPointF& centre, double radius, const QColor& inner,
                         const QColor& middle, const QColor& outer) const;

    // How far a blur of sigma reaches: grow a shape's bounds by this before blurring it.
    static int blurReach(double sigma);
    // The cell size worth using for a blur of sigma device pixels.
    static int cellFor(double sigma);

private:
    // The coverage of one row of device pixels [x, x + n) of row y.
    void sampleRow(int x, int y, int n, uint8_t* out) const;

    QImage bits_; // Format_Alpha8, one byte per cell
    QRect rect_;
    int cell_ = 1;
};

} // namespace blumo
