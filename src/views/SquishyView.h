#pragma once

#include "common/Motion.h"
#include "common/Tone.h"
#include "creature/CreatureDrawing.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace blumo {

// The animated blumo: every frame is computed from the motion, its start and the clock. The
// frame clock runs at most 60 times a second, only while the view is shown, moving and motion is
// not reduced; a tick that would move nothing visibly paints nothing. Transparent, and skipped
// by screen readers.
class SquishyView : public QWidget {
    Q_OBJECT
public:
    SquishyView(const Clock& clock, Scheduler& scheduler, QWidget* parent = nullptr);
    ~SquishyView() override;

    Motion motion() const { return motion_; }
    // start: seconds on the clock's continuous time. Takes effect on the next tick.
    void setMotion(Motion motion, double start);
    double start() const { return start_; }

    Tone tone() const { return look_.tone; }
    void setTone(Tone tone);
    bool glow() const { return look_.glow; }
    void setGlow(bool glow);
    double level() const { return level_; }
    // The microphone level handed to the listening motion; takes effect on the next tick.
    void setLevel(double level) { level_ = level; }
    bool mirrored() const { return look_.mirrored; }
    void setMirrored(bool mirrored);
    double margin() const { return look_.margin; }
    void setMargin(double margin);
    // Drawn once, undeformed, with no frame clock.
    bool still() const { return still_; }
    void setStill(bool still);
    // The desktop's reduce-motion setting: no motion is shown and the clock stops.
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);

    QSize sizeHint() const override;

    // Edges that moved less than this (in device pixels) since the painted frame are not worth
    // a repaint: the antialiased edge changes by at most a fifth of its coverage, and as the
    // drift is measured from the painted frame it never builds up past that. The resting breath
    // moves the outline by a few pixels over seconds, so it is drawn in a few dozen steps of about
    // a third of a pixel, each one a single wake-up, instead of a frame at every tick: a companion
    // at rest stays quiet on the processor.
    static constexpr double visibleMove = 0.2;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void scheduleTick(double period);
    void updateClock();
    void lookChanged();
    SquishParams paramsNow() const;
    QSize pixelSize() const;

    const Clock& clock_;
    Scheduler& scheduler_;
    Task frameClock_;
    double period_ = 0;
    CreatureLook look_{Tone::cherry, false, false, panelMargin};
    Motion motion_ = Motion::rest;
    double start_ = 0;
    double level_ = 0;
    bool still_ = false;
    bool reduceMotion_ = false;

    SquishParams pending_;
    bool dirty_ = true;
    QImage frame_;
    std::vector<QPointF> paintedOutline_;
};

} // namespace blumo
