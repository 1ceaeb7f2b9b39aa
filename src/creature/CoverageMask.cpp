/*
 * Rasterises paths into an 8-bit coverage image, blurs or inverts it, and blends a colour or a
 * radial gradient through it onto a premultiplied image. The mask covers a fixed rectangle in the
 * target's coordinates, stored at one cell per pixel or one per two pixels each way. Painting goes
 * through a signed-area accumulator, blurring through three box passes, and both compositing
 * methods read the result through sampleRow(), which hides the cell size from them.
 */
#include "creature/CoverageMask.h"

#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace blumo {

namespace {

constexpr int boxPasses = 3;

// Widths of three box filters whose succession approximates a Gaussian of sigma.
std::array<int, boxPasses> boxWidths(double sigma)
{
    // A box of width w has variance (w² - 1) / 12, and the variances of successive boxes add up.
    // Sigma 4 gives the square root of 65, about 8.06.
    const double ideal = std::sqrt(12 * sigma * sigma / boxPasses + 1);
    int lower = int(std::floor(ideal));
    // Odd widths keep a box centred on its pixel. For sigma 4 the candidates become 7 and 9.
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double m =
        (12 * sigma * sigma - boxPasses * lower * lower - 4 * boxPasses * lower - 3 * boxPasses) / (-4 * lower - 4);
    // How many boxes take the lower width so that the total variance comes closest. For sigma 4, m
    // is 1.5 and rounds to 2, giving widths 7, 7 and 9.
    const int lowerCount = std::clamp(int(std::lround(m)), 0, boxPasses);
    std::array<int, boxPasses> widths{};
    for (int i = 0; i < boxPasses; ++i)
        widths[i] = i < lowerCount ? lower : upper;
    return widths;
}

// sum/width, rounded, with 1/width in 16-bit fixed point (sum ≤ 255·width keeps it in 32 bits).
inline uint8_t boxAverage(uint32_t sum, uint32_t inverse)
{
    return uint8_t((sum * inverse + 0x8000u) >> 16);
}

// Slides a window of 2 * radius + 1 pixels along the row; pixels beyond either end count as 0. The
// input must not be the output, because in[x - radius] is still read after out has been written
// there.
void boxRow(const uint8_t* in, uint8_t* out, int n, int radius, uint32_t inverse)
{
    uint32_t sum = 0;
    for (int x = 0; x < std::min(radius, n); ++x)
        sum += in[x];
    for (int x = 0; x < n; ++x) {
        if (x + radius < n)
            sum += in[x + radius];
        out[x] = boxAverage(sum, inverse);
        if (x - radius >= 0)
            sum -= in[x - radius];
    }
}

// Columns in row order, with one running sum per column, so memory is read in order.
void boxColumns(const QImage& in, QImage& out, int radius, uint32_t inverse)
{
    const int w = in.width();
    const int h = in.height();
    std::vector<uint32_t> sums(size_t(w), 0);
    for (int y = 0; y < std::min(radius, h); ++y) {
        const uint8_t* row = in.constScanLine(y);
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += row[x];
    }
    for (int y = 0; y < h; ++y) {
        if (y + radius < h) {
            const uint8_t* add = in.constScanLine(y + radius);
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] += add[x];
        }
        uint8_t* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            dst[x] = boxAverage(sums[size_t(x)], inverse);
        // Subtracted only after the row is written, since the window includes both y - radius and
        // y + radius.
        if (y - radius >= 0) {
            const uint8_t* sub = in.constScanLine(y - radius);
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] -= sub[x];
        }
    }
}

// x·a/255 for each of the four 8-bit channels of x, a in 0…255.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    // Two channels at a time, each in a 16-bit lane with room for its product. Adding the high
    // byte and a half before the shift divides by 255 with rounding: 255 * 128 = 32640, plus 127
    // and 128, shifted by 8, is 128.
    uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// Exact-area antialiasing: every edge adds its signed covered area to the cells it crosses;
// a running sum along each row then gives the winding coverage of every pixel.
class Accumulator {
public:
    // Two spare cells per row, because an edge lying on x = width writes to cells width and width
    // + 1.
    Accumulator(int width, int height)
        : width_(width), height_(height), stride_(width + 2), cells_(size_t(stride_) * size_t(height), 0.0f)
    {
    }

    void polygon(const QPolygonF& points)
    {
        const qsizetype n = points.size();
        if (n < 3)
            return;
        for (qsizetype i = 0; i < n; ++i)
            edge(points[i], points[(i + 1) % n]);
    }

    // Coverage 0…255 of the pixel row, added to what the row holds, saturating.
    void addRow(int y, uint8_t* row) const
    {
        const float* cell = &cells_[size_t(y) * size_t(stride_)];
        float sum = 0;
        for (int x = 0; x < width_; ++x) {
            sum += cell[x];
            // The sign of the sum depends only on which way the outline runs, so it is dropped.
            // Two overlapping shapes wound alike sum to 2 and are cut to 1.
            const int c = int(std::min(std::abs(sum), 1.0f) * 255.0f + 0.5f);
            row[x] = uint8_t(std::min(row[x] + c, 255));
        }
    }

private:
    // Splits an edge where it leaves the columns [0, width]: whatever lies to the left counts
    // for the whole row, as if on x = 0; whatever lies to the right counts for nothing.
    void edge(QPointF a, QPointF b)
    {
        const double bounds[2] = {0.0, double(width_)};
        for (double bound : bounds) {
            // The comparisons are strict, so a piece that ends on the bound is not cut there again
            // and the recursion ends. With width 10, an edge from x = -5 to 15 is cut at 0, and
            // the remainder at 10.
            if ((a.x() < bound && b.x() > bound) || (a.x() > bound && b.x() < bound)) {
                const double t = (bound - a.x()) / (b.x() - a.x());
                const QPointF cut(bound, a.y() + t * (b.y() - a.y()));
                edge(a, cut);
                edge(cut, b);
                return;
            }
        }
        // A piece wholly outside becomes a vertical edge on the border. On the right border it
        // lands in the spare cells, which addRow() does not read.
        a.setX(std::clamp(a.x(), 0.0, double(width_)));
        b.setX(std::clamp(b.x(), 0.0, double(width_)));
        line(a, b);
    }

    void line(QPointF p0, QPointF p1)
    {
        // A level edge covers no signed area, and the slope below would divide by zero.
        if (p0.y() == p1.y())
            return;
        float dir = 1;
        if (p0.y() > p1.y()) {
            std::swap(p0, p1);
            dir = -1;
        }
        const double dxdy = (p1.x() - p0.x()) / (p1.y() - p0.y());
        double x = p0.x();
        // Moves the start to where the edge crosses the top of the mask, as rows above it are
        // skipped.
        if (p0.y() < 0)
            x -= p0.y() * dxdy;
        const int yStart = std::max(0, int(std::floor(p0.y())));
        const int yEnd = std::min(height_, int(std::ceil(p1.y())));
        for (int y = yStart; y < yEnd; ++y) {
            float* cell = &cells_[size_t(y) * size_t(stride_)];
            // The height of the edge within this row: from y = 1.25 to 3.5 it is 0.75, 1 and 0.5.
            const double dy = std::min(double(y + 1), p1.y()) - std::max(double(y), p0.y());
            const double xNext = x + dxdy * dy;
            const double d = dy * dir;
            const double x0 = std::min(x, xNext);
            const double x1 = std::max(x, xNext);
            const double x0Floor = std::floor(x0);
            const int x0i = int(x0Floor);
            const double x1Ceil = std::ceil(x1);
            const int x1i = int(x1Ceil);
            // The edge stays within one pixel column, so its height is shared between that cell
            // and the next. With d = 1 and x from 2.25 to 2.75, each gets 0.5: pixel 2 is half
            // covered, those to its right fully.
            if (x1i <= x0i + 1) {
                const double mid = 0.5 * (x + xNext) - x0Floor;
                cell[x0i] += float(d - d * mid);
                cell[x0i + 1] += float(d * mid);
            } else {
                // The edge crosses several columns, s being the share of its height per column. a0
                // and am are the corner triangles in the first and last. With d = 1 and x from 0.5
                // to 2.5, the cells get 0.0625, 0.4375, 0.4375 and 0.0625. They must add up to d,
                // or everything to the right would be off.
                const double s = 1 / (x1 - x0);
                const double x0f = x0 - x0Floor;
                const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
                const double x1f = x1 - x1Ceil + 1;
                const double am = 0.5 * s * x1f * x1f;
                cell[x0i] += float(d * a0);
                if (x1i == x0i + 2) {
                    cell[x0i + 1] += float(d * (1 - a0 - am));
                } else {
                    const double a1 = s * (1.5 - x0f);
                    cell[x0i + 1] += float(d * (a1 - a0));
                    for (int xi = x0i + 2; xi < x1i - 1; ++xi)
                        cell[xi] += float(d * s);
                    const double a2 = a1 + (x1i - x0i - 3) * s;
                    cell[x1i - 1] += float(d * (1 - a2 - am));
                }
                cell[x1i] += float(d * am);
            }
            x = xNext;
        }
    }

    int width_;
    int height_;
    int stride_;
    std::vector<float> cells_;
};

} // namespace

// The cell is held to 1 or 2, the two sizes sampleRow() can read.
CoverageMask::CoverageMask(const QRect& rect, int cell) : rect_(rect), cell_(std::clamp(cell, 1, 2))
{
    if (rect_.isEmpty())
        return;
    // Rounded up, so a last odd pixel still has a cell: 5 pixels at cell 2 take 3 cells.
    bits_ = QImage((rect.width() + cell_ - 1) / cell_, (rect.height() + cell_ - 1) / cell_, QImage::Format_Alpha8);
    bits_.fill(0);
}

int CoverageMask::at(int x, int y) const
{
    // sampleRow() does not check its position, so points outside must stop here.
    if (!rect_.contains(x, y))
        return 0;
    uint8_t c = 0;
    sampleRow(x, y, 1, &c);
    return c;
}

int CoverageMask::blurReach(double sigma)
{
    if (sigma <= 0)
        return 0;
    int reach = 0;
    // Each box spreads coverage by half its width. Sigma 4, with widths 7, 7 and 9, gives 3 + 3 +
    // 4, and one more makes 11.
    for (int w : boxWidths(sigma))
        reach += w / 2;
    return reach + 1;
}

int CoverageMask::cellFor(double sigma)
{
    // Below this the blur keeps edges a coarser grid would visibly soften.
    return sigma >= 3.5 ? 2 : 1;
}

void CoverageMask::paint(const QPainterPath& path)
{
    if (rect_.isEmpty())
        return;
    Accumulator cells(bits_.width(), bits_.height());
    const double toCell = 1.0 / cell_;
    // All subpaths share one accumulator, so an inner outline wound the other way cancels the
    // outer one and leaves a hole.
    for (QPolygonF polygon : path.toSubpathPolygons()) {
        for (QPointF& p : polygon)
            p = (p - rect_.topLeft()) * toCell;
        cells.polygon(polygon);
    }
    for (int y = 0; y < bits_.height(); ++y)
        cells.addRow(y, bits_.scanLine(y));
}

// Only the mask's own rectangle is inverted; at() still reports 0 outside it.
void CoverageMask::invert()
{
    for (int y = 0; y < bits_.height(); ++y) {
        uint8_t* row = bits_.scanLine(y);
        for (int x = 0; x < bits_.width(); ++x)
            row[x] = uint8_t(255 - row[x]);
    }
}

void CoverageMask::blur(double sigma)
{
    // Sigma comes in device pixels while the boxes run over cells: 4 at cell size 2 blurs by 2.
    sigma /= cell_;
    if (rect_.isEmpty() || sigma <= 0)
        return;
    QImage scratch(bits_.size(), QImage::Format_Alpha8);
    const int w = bits_.width();
    const int h = bits_.height();
    for (int width : boxWidths(sigma)) {
        if (width <= 1)
            continue;
        const int radius = width / 2;
        const uint32_t inverse = 65536u / uint32_t(width);
        for (int y = 0; y < h; ++y)
            boxRow(bits_.constScanLine(y), scratch.scanLine(y), w, radius, inverse);
        // The rows went into scratch and the columns come back from it, so every pass ends in
        // bits_ and neither step reads what it has overwritten.
        boxColumns(scratch, bits_, radius, inverse);
    }
}

// The whole run from x to x + n - 1 on row y must lie inside rect_; callers clip first.
void CoverageMask::sampleRow(int x, int y, int n, uint8_t* out) const
{
    if (cell_ == 1) {
        std::copy_n(bits_.constScanLine(y - rect_.y()) + (x - rect_.x()), n, out);
        return;
    }
    // Bilinear between cell centres: a device pixel lies a quarter cell from the nearest centre
    // each way. Blend the two nearest cell rows first, then along the row; beyond the edge is clear.
    const int cw = bits_.width();
    const int ch = bits_.height();
    const int oy = y - rect_.y();
    const int near = oy / 2;
    // An even pixel leans towards the cell before, an odd one towards the cell after: offset 4
    // blends cells 2 and 1, offset 5 cells 2 and 3.
    const int far = oy % 2 == 0 ? near - 1 : near + 1;
    const auto row = [&](int cy) { return cy >= 0 && cy < ch ? bits_.constScanLine(cy) : nullptr; };
    const uint8_t* a = row(near);
    const uint8_t* b = row(far);
    // blended[k + 1] is cell column k; one clear cell each side.
    thread_local std::vector<uint16_t> blended;
    blended.assign(size_t(cw) + 2, 0);
    for (int k = 0; k < cw; ++k)
        blended[size_t(k) + 1] = uint16_t((a ? a[k] * 3 : 0) + (b ? b[k] : 0));
    for (int i = 0; i < n; ++i) {
        const int ox = x + i - rect_.x();
        const size_t k = size_t(ox / 2) + 1;
        const uint32_t nearCell = blended[k];
        const uint32_t farCell = ox % 2 == 0 ? blended[k - 1] : blended[k + 1];
        // Weights of 3 and 1 each way add up to 16, and the 8 rounds. Full coverage stays full:
        // (255 * 16 + 8) >> 4 is 255.
        out[i] = uint8_t((nearCell * 3 + farCell + 8) >> 4);
    }
}

void CoverageMask::composite(QImage& target, const QColor& colour, double opacity, const CoverageMask* clip) const
{
    Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied);
    QRect area = rect_ & target.rect();
    if (clip)
        area &= clip->rect_;
    if (area.isEmpty())
        return;
    opacity = std::clamp(opacity * colour.alphaF(), 0.0, 1.0);
    // The premultiplied source pixel, and what is left of the destination, for every coverage.
    std::array<uint32_t, 256> source{};
    std::array<uint32_t, 256> keep{};
    const QRgb opaque = colour.rgb() | 0xff000000u;
    for (int m = 0; m < 256; ++m) {
        // An opaque colour at opacity 0.5 and full coverage gives a = 128 and keeps 127 of the
        // destination. The two always add up to 255, so the sum below cannot overflow a channel of
        // a premultiplied pixel.
        const uint32_t a = uint32_t(std::lround(m * opacity));
        source[size_t(m)] = byteMul(opaque, a);
        keep[size_t(m)] = 255 - a;
    }
    std::vector<uint8_t> coverage(size_t(area.width()));
    std::vector<uint8_t> clipped(size_t(area.width()));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        sampleRow(area.left(), y, area.width(), coverage.data());
        if (clip) {
            clip->sampleRow(area.left(), y, area.width(), clipped.data());
            for (size_t i = 0; i < coverage.size(); ++i)
                coverage[i] = uint8_t((coverage[i] * clipped[i] + 127) / 255);
        }
        auto* dst = reinterpret_cast<uint32_t*>(target.scanLine(y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            const uint8_t c = coverage[size_t(x)];
            if (c != 0)
                dst[x] = source[c] + byteMul(dst[x], keep[c]);
        }
    }
}

void CoverageMask::compositeRadial(QImage& target, const QPointF& centre, double radius, const QColor& inner,
                                   const QColor& middle, const QColor& outer) const
{
    Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied);
    const QRect area = rect_ & target.rect();
    // A radius of zero would divide by zero in toStep.
    if (area.isEmpty() || radius <= 0)
        return;
    // A table along the radius, as a gradient fill keeps one; interpolated in the encoded sRGB
    // values, like every other blend here.
    constexpr int steps = 256;
    std::array<QRgb, steps> ramp{};
    for (int i = 0; i < steps; ++i) {
        const double t = double(i) / (steps - 1);
        // The first half of the table runs from inner to middle, the second from middle to outer;
        // u restarts at 0 in each.
        const QColor& a = t < 0.5 ? inner : middle;
        const QColor& b = t < 0.5 ? middle : outer;
        const double u = t < 0.5 ? t * 2 : (t - 0.5) * 2;
        const auto mix = [u](int p, int q) { return int(std::lround(p + (q - p) * u)); };
        ramp[size_t(i)] = qRgb(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
    }
    const double toStep = (steps - 1) / radius;
    std::vector<uint8_t> coverage(size_t(area.width()));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        sampleRow(area.left(), y, area.width(), coverage.data());
        auto* dst = reinterpret_cast<uint32_t*>(target.scanLine(y)) + area.left();
        // Distances are measured from pixel centres, hence the half.
        const double dy = y + 0.5 - centre.y();
        for (int x = 0; x < area.width(); ++x) {
            const uint8_t c = coverage[size_t(x)];
            if (c == 0)
                continue;
            const double dx = area.left() + x + 0.5 - centre.x();
            // Takes the nearest table entry, and the last one beyond the radius. With radius 100,
            // a distance of 20 reads entry 51.
            const int step = std::min(int(std::sqrt(dx * dx + dy * dy) * toStep + 0.5), steps - 1);
            const uint32_t src = ramp[size_t(step)] | 0xff000000u;
            // The ramp is opaque whatever alpha the three colours have, so coverage alone sets the
            // blend and a fully covered pixel is simply replaced.
            dst[x] = c == 255 ? src : byteMul(src, c) + byteMul(dst[x], 255u - c);
        }
    }
}

} // namespace blumo
