#include "views/SquishyView.h"

#include "views/Unspoken.h"

#include <QPainter>
#include <algorithm>

#include <cmath>

namespace blumo {

namespace {

constexpr double framePeriod = 1.0 / 60;
// While the outline hardly moves (most of the resting breath), the clock slows down, doubling its
// period up to this; any change of look brings it back to every frame.
constexpr double slowestPeriod = 0.4;
// In a steady motion the clock comes back about when the outline will have moved this far again,
// so that a slow one (the breath) costs one wake-up per step drawn instead of a tick every frame.
constexpr double stepMove = 0.3;

double largestMove(const std::vector<QPointF>& a, const std::vector<QPointF>& b)
{
    if (a.size() != b.size())
        return INFINITY;
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max({worst, std::abs(a[i].x() - b[i].x()), std::abs(a[i].y() - b[i].y())});
    return worst;
}

} // namespace

SquishyView::SquishyView(const Clock& clock, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), clock_(clock), scheduler_(scheduler)
{
    hideFromScreenReaders(this);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    pending_ = paramsNow();
}

SquishyView::~SquishyView() = default;

void SquishyView::setMotion(Motion motion, double start)
{
    if (motion_ == motion && start_ == start)
        return;
    motion_ = motion;
    start_ = start;
    // A new motion must not wait for a clock slowed down by a still breath: its first frame is
    // drawn now and the next one a frame later.
    lookChanged();
}

void SquishyView::setTone(Tone tone)
{
    if (look_.tone == tone)
        return;
    look_.tone = tone;
    lookChanged();
}

void SquishyView::setGlow(bool glow)
{
    if (look_.glow == glow)
        return;
    look_.glow = glow;
    lookChanged();
}

void SquishyView::setMirrored(bool mirrored)
{
    if (look_.mirrored == mirrored)
        return;
    look_.mirrored = mirrored;
    lookChanged();
}

void SquishyView::setMargin(double margin)
{
    if (look_.margin == margin)
        return;
    look_.margin = margin;
    lookChanged();
}

void SquishyView::setStill(bool still)
{
    if (still_ == still)
        return;
    still_ = still;
    lookChanged();
    updateClock();
}

void SquishyView::setReduceMotion(bool reduce)
{
    if (reduceMotion_ == reduce)
        return;
    reduceMotion_ = reduce;
    lookChanged();
    updateClock();
}

QSize SquishyView::sizeHint() const
{
    return {170, 170};
}

SquishParams SquishyView::paramsNow() const
{
    if (still_)
        return restParams();
    return frameParams(motion_, start_, clock_.monotonic(), level_, reduceMotion_);
}

QSize SquishyView::pixelSize() const
{
    const qreal dpr = devicePixelRatioF();
    return {int(std::lround(width() * dpr)), int(std::lround(height() * dpr))};
}

void SquishyView::lookChanged()
{
    pending_ = paramsNow();
    dirty_ = true;
    update();
    if (frameClock_.isActive() && period_ > framePeriod)
        scheduleTick(framePeriod);
}

void SquishyView::updateClock()
{
    const bool run = isVisible() && !still_ && !reduceMotion_;
    if (run && !frameClock_.isActive())
        scheduleTick(framePeriod);
    else if (!run)
        frameClock_.cancel();
}

void SquishyView::scheduleTick(double period)
{
    period_ = period;
    frameClock_ = scheduler_.after(period, [this] { tick(); });
}

void SquishyView::tick()
{
    const SquishParams params = paramsNow();
    const double move = dirty_ ? INFINITY : largestMove(viewOutline(params, look_, pixelSize()), paintedOutline_);
    const double slower = std::min(period_ * 2, slowestPeriod);
    if (move < visibleMove) {
        scheduleTick(slower);
        return;
    }
    pending_ = params;
    dirty_ = true;
    update();
    // The step just drawn took one period: the next one is due when the outline, moving as fast,
    // has gone stepMove further. A motion that speeds up shortens the period at once, one that
    // slows down lengthens it by doubling at most.
    scheduleTick(std::isfinite(move) ? std::clamp(period_ * stepMove / move, framePeriod, slower) : framePeriod);
}

void SquishyView::paintEvent(QPaintEvent*)
{
    const QSize pixels = pixelSize();
    if (pixels.isEmpty())
        return;
    if (dirty_ || frame_.size() != pixels) {
        frame_ = renderCreature(pixels, look_, pending_);
        frame_.setDevicePixelRatio(devicePixelRatioF());
        paintedOutline_ = viewOutline(pending_, look_, pixels);
        dirty_ = false;
    }
    QPainter(this).drawImage(QPointF(0, 0), frame_);
}

void SquishyView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Whatever happened while hidden, the first frame shown is the current one.
    lookChanged();
    updateClock();
}

void SquishyView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateClock();
}

} // namespace blumo
