#pragma once

#include "common/Tone.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace blumo {

class BlumoModel;
class Clock;
class OfferStack;
class RecorderReadings;
class Scheduler;
class SquishyView;

// The big blumo in its 170 × 170 box, with the little stack of offered ideas behind it. It
// grows while listening, leans its offers toward the screen's inside, and turns the pointer into
// the model's hover, click and the panel's drag.
class SquishyHost : public QWidget {
    Q_OBJECT
public:
    SquishyHost(BlumoModel& model, const RecorderReadings& recorder, const Clock& clock, Scheduler& scheduler,
                QWidget* parent = nullptr);
    ~SquishyHost() override;

    // Every movement of a drag, with the pointer's position on the screen (Qt's global
    // coordinates); then dropped once when the button is let go.
    std::function<void(QPointF)> drag;
    std::function<void()> dropped;
    // A right click on the blumo, with the pointer's place on the screen: the menu for desktops
    // without a tray.
    std::function<void(QPoint)> menuRequested;

    bool dragging() const { return dragging_; }
    BlumoModel& model() const { return model_; }
    SquishyView& blumo() const { return *view_; }

    // The blumo's frame as drawn now (it springs between its two sizes) and where it takes the
    // pointer: that frame inset.
    QRectF blumoFrame() const { return frame_; }
    QRectF hitArea() const;
    // Where the box takes the pointer at all: the blumo's hit area and the offers behind it. The
    // rest of the box is see-through for clicks too. hitShapeChanged tells when it moves.
    QList<QRect> hitShape() const;
    // The tones of the offered ideas on show behind the blumo, and where the row of them lies;
    // empty when none show.
    QList<Tone> offerStack() const;
    QRectF offerStackFrame() const;

    QSize sizeHint() const override { return {boxSize, boxSize}; }

    static constexpr int boxSize = 170;
    static constexpr QSizeF restingSize{82.143, 75};
    static constexpr QSizeF listeningSize{135.714, 123.214};
    static constexpr double restingInset = 13.8;
    static constexpr double listeningInset = 22.8;
    static constexpr double dragDistance = 4;
    static constexpr int mostOffersShown = 3;

    // The size spring (response 0.5 s, damping fraction 0.8) has all but settled by then.
    static constexpr double springSettles = 0.8;

signals:
    void hitShapeChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF frameFor(bool listening) const;
    void phaseChanged();
    void placeBlumo(const QRectF& frame);
    void showOffers();
    void hoverAt(QPointF pos);
    void setHover(bool hovering);
    void layout();

    BlumoModel& model_;
    const RecorderReadings& recorder_;
    OfferStack* stack_;
    SquishyView* view_;
    QVariantAnimation* spring_;
    QRectF frame_;
    bool listening_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_;
};

} // namespace blumo
