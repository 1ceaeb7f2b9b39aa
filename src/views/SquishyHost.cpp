/*
 * Turns the model's phase, offers and home and the recorder's level into the look and place of an
 * animated blumo and the offer row behind it, and turns pointer events back into model calls. A
 * change to or from listening picks a target frame, which the spring approaches through
 * placeBlumo, where frame_ and the view's geometry are set together. showOffers lays the row out
 * again when the phase, home, offers or box size change. Both children let the mouse through, so
 * the host decides hits itself from frame_ and the row's geometry.
 */
#include "views/SquishyHost.h"

#include "creature/CreatureDrawing.h"
#include "model/BlumoModel.h"
#include "views/LittleBlumo.h"
#include "views/RecorderReadings.h"
#include "views/Spring.h"
#include "views/SquishyView.h"
#include "views/Unspoken.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace blumo {

namespace {

constexpr QSizeF blobSize{22, 20};
constexpr double blobSpacing = -8; // the blobs overlap
constexpr double stackRise = 38;
constexpr double stackInward = 14;
constexpr double blobTurn[] = {-8, 7, -8}; // degrees, about each blob's centre
// Room around the row for the turned blobs' corners.
constexpr double stackRoom = 4;

const QString restingName = QStringLiteral("blumo");
const QString listeningName = QStringLiteral("blumo, listening. tap to pause");

// A screen reader sees the box as one button named for what the blumo does; pressing it is a
// click on the blumo.
class BlumoButton : public QAccessibleWidget {
public:
    explicit BlumoButton(SquishyHost* host) : QAccessibleWidget(host, QAccessible::Button) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        // The cast holds because the factory below makes this interface for a SquishyHost only.
        if (action == pressAction())
            static_cast<SquishyHost*>(widget())->model().click();
    }
};

QAccessibleInterface* blumoButtonFactory(const QString&, QObject* object)
{
    if (auto* host = qobject_cast<SquishyHost*>(object))
        return new BlumoButton(host);
    // Null lets Qt try its other factories for this object.
    return nullptr;
}

} // namespace

// The offered ideas as little blobs in their tones, a little turned, overlapping in a row.
class OfferStack : public QWidget {
public:
    explicit OfferStack(QWidget* parent) : QWidget(parent)
    {
        hideFromScreenReaders(this);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const QList<Tone>& tones() const { return tones_; }
    void setTones(QList<Tone> tones)
    {
        if (tones == tones_)
            return;
        tones_ = std::move(tones);
        update();
    }

    static double rowWidth(qsizetype blobs)
    {
        // Neighbours overlap by 8, so three blobs take 3 × 22 − 2 × 8 = 50. Zero needs its own
        // case, as the formula would give 8.
        return blobs <= 0 ? 0 : blobs * blobSize.width() + (blobs - 1) * blobSpacing;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal dpr = devicePixelRatioF();
        const QSize pixels(int(std::lround(blobSize.width() * dpr)), int(std::lround(blobSize.height() * dpr)));
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (qsizetype i = 0; i < tones_.size(); ++i) {
            // Kept by tone, not by place in the row, so reordered offers need no new rendering. A
            // changed pixel ratio does: at 2 the blob must be 44 × 40 pixels.
            QImage& blob = drawn_[size_t(tones_[i])];
            if (blob.size() != pixels) {
                blob = renderCreature(pixels, CreatureLook{tones_[i], false, false, LittleBlumo::margin}, restParams());
                // Makes those pixels draw as 22 × 20 units. size() still counts pixels, so the
                // test above keeps working.
                blob.setDevicePixelRatio(dpr);
            }
            p.save();
            // The origin goes to the blob's centre before the turn, so it rotates in place. Three
            // blobs have their centres at x = 15, 29 and 43.
            p.translate(stackRoom + i * (blobSize.width() + blobSpacing) + blobSize.width() / 2,
                        stackRoom + blobSize.height() / 2);
            p.rotate(blobTurn[i % 3]);
            p.drawImage(QPointF(-blobSize.width() / 2, -blobSize.height() / 2), blob);
            p.restore();
        }
    }

private:
    QList<Tone> tones_;
    QImage drawn_[allTones.size()];
};

SquishyHost::SquishyHost(BlumoModel& model, const RecorderReadings& recorder, const Clock& clock, Scheduler& scheduler,
                         QWidget* parent)
    : QWidget(parent), model_(model), recorder_(recorder), stack_(new OfferStack(this)),
      view_(new SquishyView(clock, scheduler, this)), spring_(new QVariantAnimation(this))
{
    // A local static is initialised once, so the factory is installed a single time however many
    // hosts are made.
    static const bool accessible = [] {
        QAccessible::installFactory(blumoButtonFactory);
        return true;
    }();
    (void)accessible;

    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is held and hovering would go unnoticed.
    setMouseTracking(true);
    resize(boxSize, boxSize);

    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    view_->setTone(Tone::cherry);
    view_->setMargin(panelMargin);
    view_->setStill(false);
    // Keeps the blumo in front of the offer row.
    view_->raise();

    // The curve below maps progress back to seconds: halfway means t = 0.4, where the spring
    // stands at about 1.015, slightly past its target.
    spring_->setDuration(int(springSettles * 1000));
    QEasingCurve curve;
    // The spring has all but settled when the animation ends; its last frame is the target.
    curve.setCustomType(
        [](qreal progress) { return progress >= 1 ? 1.0 : springStep(progress * springSettles, 0.5, 0.8); });
    spring_->setEasingCurve(curve);
    connect(spring_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& frame) { placeBlumo(frame.toRectF()); });

    connect(&model_, &BlumoModel::phaseChanged, this, &SquishyHost::phaseChanged);
    connect(&model_, &BlumoModel::motionChanged, this,
            [this] { view_->setMotion(model_.motion(), model_.motionStart()); });
    connect(&model_, &BlumoModel::homeChanged, this, [this] {
        view_->setMirrored(model_.home() == Home::leftEdge);
        showOffers();
    });
    connect(&model_, &BlumoModel::offersChanged, this, &SquishyHost::showOffers);
    connect(&recorder_, &RecorderReadings::levelChanged, this, [this] { view_->setLevel(recorder_.level()); });

    // The signals tell only of later changes, so the present state is read once here and the blumo
    // is placed at its size without a spring.
    view_->setMotion(model_.motion(), model_.motionStart());
    view_->setMirrored(model_.home() == Home::leftEdge);
    view_->setLevel(recorder_.level());
    listening_ = model_.phase() == Phase::listening;
    view_->setGlow(listening_);
    setAccessibleName(listening_ ? listeningName : restingName);
    placeBlumo(frameFor(listening_));
    showOffers();
}

SquishyHost::~SquishyHost() = default;

QRectF SquishyHost::frameFor(bool listening) const
{
    // Stacked in the box: centred across, standing on its bottom.
    const QSizeF size = listening ? listeningSize : restingSize;
    // At rest in the 170 box this gives left (170 − 82.143) / 2 ≈ 43.93 and top 170 − 75 = 95.
    return {(width() - size.width()) / 2, height() - size.height(), size.width(), size.height()};
}

QRectF SquishyHost::hitArea() const
{
    // listening_ flips as the spring starts, so during the spring the new state's inset applies to
    // a frame still between the two sizes.
    const double inset = listening_ ? listeningInset : restingInset;
    return frame_.adjusted(inset, inset, -inset, -inset);
}

QList<QRect> SquishyHost::hitShape() const
{
    QList<QRect> shape{hitArea().toAlignedRect()};
    // isVisibleTo ignores whether the host itself is shown, so the shape is right before the first
    // showing too.
    if (stack_->isVisibleTo(this))
        shape << offerStackFrame().toAlignedRect();
    return shape;
}

void SquishyHost::placeBlumo(const QRectF& frame)
{
    frame_ = frame;
    // Each edge is rounded by itself, and QRect's second corner is inclusive, hence the − 1. At
    // rest, 43.93 to 126.07 becomes 44 to 126, 82 pixels wide.
    view_->setGeometry(QRect(QPoint(int(std::lround(frame.left())), int(std::lround(frame.top()))),
                             QPoint(int(std::lround(frame.right())) - 1, int(std::lround(frame.bottom())) - 1)));
    emit hitShapeChanged();
}

void SquishyHost::phaseChanged()
{
    const bool listening = model_.phase() == Phase::listening;
    view_->setGlow(listening);
    setAccessibleName(listening ? listeningName : restingName);
    // Comes before the early return because offers show only while resting, so a change between
    // two phases other than listening can still show or hide them.
    showOffers();
    if (listening == listening_)
        return;
    listening_ = listening;
    spring_->stop();
    // Nobody would see the spring, so a hidden blumo takes its final size at once.
    if (!isVisible()) {
        placeBlumo(frameFor(listening_));
        return;
    }
    // Starting from the frame as it stands keeps a phase change in mid-spring from making the
    // blumo jump.
    spring_->setStartValue(frame_);
    spring_->setEndValue(frameFor(listening_));
    spring_->start();
}

QList<Tone> SquishyHost::offerStack() const
{
    return stack_->isVisibleTo(this) ? stack_->tones() : QList<Tone>{};
}

QRectF SquishyHost::offerStackFrame() const
{
    // Takes off the room showOffers added. The geometry was widened to whole pixels, so this can
    // be slightly larger than the row itself.
    return QRectF(stack_->geometry()).adjusted(stackRoom, stackRoom, -stackRoom, -stackRoom);
}

void SquishyHost::showOffers()
{
    QList<Tone> tones;
    // In other phases the list stays empty, which hides the row below and takes it out of the hit
    // shape.
    if (model_.phase() == Phase::resting)
        for (const Match& offer : model_.offers().mid(0, mostOffersShown))
            tones << offer.idea.tone;
    stack_->setTones(tones);
    stack_->setVisible(!tones.isEmpty());
    if (tones.isEmpty()) {
        emit hitShapeChanged();
        return;
    }
    // Bottom-aligned in the box, then lifted and moved toward the screen's inside.
    const double inward = model_.home() == Home::leftEdge ? stackInward : -stackInward;
    const QSizeF row(OfferStack::rowWidth(tones.size()), blobSize.height());
    // Three offers with home not at the left edge: left (170 − 50) / 2 − 14 = 46, top 170 − 20 −
    // 38 = 112.
    const QRectF frame(QPointF((width() - row.width()) / 2 + inward, height() - row.height() - stackRise), row);
    stack_->setGeometry(frame.adjusted(-stackRoom, -stackRoom, stackRoom, stackRoom).toAlignedRect());
    emit hitShapeChanged();
}

void SquishyHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A running spring still heads for a frame worked out from the old size, and its next step
    // would undo the placing below.
    spring_->stop();
    placeBlumo(frameFor(listening_));
    showOffers();
}

void SquishyHost::layout()
{
    if (model_.onLayout)
        model_.onLayout();
}

void SquishyHost::setHover(bool hovering)
{
    if (hovering == model_.hovering())
        return;
    model_.setHovering(hovering);
    // With offers waiting, or outside the resting phase, hovering is recorded but starts no
    // motion.
    if (hovering && model_.phase() == Phase::resting && model_.offers().isEmpty())
        model_.startMotion(Motion::dent);
    layout(); // the tag may come or go
}

void SquishyHost::hoverAt(QPointF pos)
{
    setHover(hitArea().contains(pos));
}

void SquishyHost::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHover(false);
}

void SquishyHost::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && menuRequested && hitArea().contains(event->position())) {
        menuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !hitArea().contains(event->position())) {
        // An ignored press goes on to the parent widget, and pressed_ stays false, so its release
        // is ignored too.
        event->ignore();
        return;
    }
    pressed_ = true;
    pressAt_ = event->globalPosition();
}

void SquishyHost::mouseMoveEvent(QMouseEvent* event)
{
    // Hover is followed only with no press under way; a press keeps the hover state it began with.
    if (!pressed_) {
        hoverAt(event->position());
        return;
    }
    const QPointF at = event->globalPosition();
    if (!dragging_) {
        // Shorter travel still counts as a click: 2 across and 3 down is about 3.6, below 4. Once
        // passed, dragging_ holds until release, even if the pointer comes back.
        if (std::hypot(at.x() - pressAt_.x(), at.y() - pressAt_.y()) < dragDistance)
            return;
        dragging_ = true;
        model_.startMotion(Motion::stretch);
    }
    // The panel moves under the pointer, so only the pointer's place on the screen means
    // anything here.
    if (drag)
        drag(at);
}

void SquishyHost::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    if (dragging_) {
        // Cleared before the callback, so dragging() is already false when dropped runs. A release
        // ends in a drop or a click, never both.
        dragging_ = false;
        if (dropped)
            dropped();
    } else {
        model_.click();
    }
}

} // namespace blumo
