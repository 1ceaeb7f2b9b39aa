/*
 * Shows the one card or bubble that fits the model's state, and nothing when none does. Signals of
 * the model lead to refresh(), which has wanted() sum up the state as a Shown value, compares it
 * with the one on screen and, if they differ, replaces the card by what make() builds. While the
 * model rests, a toast goes before the ideas tag and the tag before the hint; in other phases the
 * phase alone picks the card. The host takes its size from the card, so its window follows each
 * change.
 */
#include "views/CardHost.h"

#include "creature/Fonts.h"
#include "input/CompanionKey.h"
#include "model/BlumoModel.h"
#include "views/AskCard.h"
#include "views/Buttons.h"
#include "views/CardText.h"
#include "views/FloatingCard.h"
#include "views/ForThisCard.h"
#include "views/JarCard.h"
#include "views/KeyCap.h"
#include "views/ListeningCard.h"
#include "views/WriteCard.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <utility>

namespace blumo {

namespace {

// The "ideas for" tag: a click on it opens the offered ideas, as a click on the blumo does. It
// is only ever clicked, never typed into: nothing in it takes the keyboard.
class TagBubble : public FloatingCard {
public:
    TagBubble(QWidget* content, std::function<void()> clicked, std::function<void()> left)
        : FloatingCard(12, content), clicked_(std::move(clicked)), left_(std::move(left))
    {
        setFocusPolicy(Qt::NoFocus);
        content->setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A press accepted here brings the release to this widget as well. Presses with other buttons,
    // or beside the visible surface, are passed on to the parent.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !surface().contains(event->position()))
            event->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Counts as a click only when let go over the surface, so one can still change one's mind
        // by dragging off.
        if (event->button() == Qt::LeftButton && surface().contains(event->position()))
            clicked_();
    }
    // The base class sees the event first, since left_ may make the host take this bubble down.
    void leaveEvent(QEvent* event) override
    {
        FloatingCard::leaveEvent(event);
        left_();
    }

private:
    std::function<void()> clicked_;
    std::function<void()> left_;
};

} // namespace

CardHost::CardHost(BlumoModel& model, Services services, QWidget* parent)
    : QWidget(parent), model_(model), services_(services)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the host's size to the layout's hint, so it grows and shrinks with the card it holds.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (auto changed :
         {&BlumoModel::phaseChanged, &BlumoModel::toastChanged, &BlumoModel::offersChanged,
          &BlumoModel::offerContextChanged, &BlumoModel::tagVisibleChanged, &BlumoModel::hoveringChanged})
        connect(&model_, changed, this, &CardHost::refresh);
    // No signal announces the state the model already has, so the first card is made here.
    refresh();
}

CardHost::~CardHost() = default;

// One offer by "Notes" reads "an idea for notes", three read "3 ideas for notes".
QString CardHost::tagText(qsizetype offers, const QString& app)
{
    const QString name = app.toLower();
    if (offers == 1)
        return QStringLiteral("an idea for ") + name;
    return QString::number(offers) + QStringLiteral(" ideas for ") + name;
}

// Holds only what decides the card's look, as any difference rebuilds it. Outside the resting
// phase the bubble fields keep their defaults, so a toast or an offer that changes meanwhile does
// not disturb an open card.
CardHost::Shown CardHost::wanted() const
{
    Shown s;
    s.phase = model_.phase();
    if (s.phase != Phase::resting)
        return s;
    // A toast of the jar window shows there.
    if (model_.toast() && model_.toastPlace() == BlumoModel::ToastPlace::creature) {
        s.bubble = Bubble::toast;
        s.text = *model_.toast();
        // Part of the comparison, so a toast with the same words is rebuilt when its undo comes or
        // goes.
        s.undo = model_.hasUndo();
    } else if (!model_.offers().isEmpty() && (model_.hovering() || model_.tagVisible() || pointerOnTag())
               && model_.offerContext()) {
        s.bubble = Bubble::tag;
        s.text = tagText(model_.offers().size(), model_.offerContext()->app);
    } else if (model_.showsHint()) {
        s.bubble = Bubble::hint;
    }
    return s;
}

// Looks at the bubble on screen, not the one being worked out. It can therefore keep a tag but not
// bring one up, and the cast holds because a tag is made as a FloatingCard.
bool CardHost::pointerOnTag() const
{
    // The pointer on its way from the blumo to the tag leaves the blumo first: the tag stays
    // while the pointer is on it.
    return bubble() == Bubble::tag && card_ && card_->isVisible()
        && static_cast<FloatingCard*>(card_.data())->surface().contains(card_->mapFromGlobal(QCursor::pos()));
}

void CardHost::refresh()
{
    // Signals arrive for every field the host reads; the card is rebuilt only when what it
    // shows changed, so the write card keeps its field and a bubble its place.
    const Shown next = wanted();
    if (next == shown_)
        return;
    // Stored before the old card goes and the new one is made, so bubble() already names the new
    // state during both.
    shown_ = next;
    if (card_) {
        // The card may be the one whose button or key brought us here: it goes once its event is
        // over.
        layout()->removeWidget(card_);
        card_->hide();
        card_->deleteLater();
    }
    card_ = make(next);
    if (card_) {
        // The layout makes the host the card's parent, and with that its owner.
        layout()->addWidget(card_);
        card_->show();
    }
    updateGeometry();
}

// Returns a new card without a parent, or null when there is nothing to show; refresh() takes
// either.
QWidget* CardHost::make(const Shown& shown)
{
    switch (shown.phase) {
    case Phase::listening: return new ListeningCard(services_.recorder, companionKeyWords(keyName()).label);
    case Phase::writing: return new WriteCard(model_);
    case Phase::resting:
        switch (shown.bubble) {
        case Bubble::toast: return toastBubble(shown);
        case Bubble::tag: return tagBubble(shown);
        case Bubble::hint: return hintBubble();
        case Bubble::none: return nullptr;
        }
        return nullptr;
    case Phase::list: return new ForThisCard(model_, services_.ideas, [this] { callOpenJar(); });
    case Phase::jar:
        return new JarCard(
            model_, services_.ideas, [this] { callOpenJar(); }, companionKeyWords(keyName()).label);
    // The ask card takes both services by reference, so without either of them the phase shows no
    // card.
    case Phase::asking:
        if (!services_.accessibility || !services_.settings)
            return nullptr;
        return new AskCard(model_, *services_.accessibility, *services_.settings);
    }
    return nullptr;
}

// Without settings the key's built-in default is named, so the texts about the key are still
// complete.
QString CardHost::keyName() const
{
    return services_.settings ? companionKeySetting.read(*services_.settings) : companionKeySetting.fallback;
}

void CardHost::callOpenJar() const
{
    // Read when pressed: the application sets openJar after making the host.
    if (openJar)
        openJar();
}

QWidget* CardHost::toastBubble(const Shown& shown)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* text = new CardText(shown.text, uiFont(15, FontWeight::medium), ui::ink);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    // The text gets what the undo button and the gap leave: a button 40 wide takes 52 from
    // toastWidth.
    int room = toastWidth;
    if (shown.undo) {
        auto* undo = new QuietButton(QStringLiteral("undo"));
        connect(undo, &QAbstractButton::clicked, &model_, &BlumoModel::performUndo);
        layout->addWidget(undo, 0, Qt::AlignVCenter);
        room -= layout->spacing() + undo->sizeHint().width();
    }
    text->setMaxWidth(room);
    layout->addStretch();
    return new FloatingCard(12, row);
}

QWidget* CardHost::tagBubble(const Shown& shown)
{
    auto* text = new CardText(shown.text, uiFont(15, FontWeight::medium), ui::ink);
    text->setMaxWidth(tagWidth);
    text->setMaxLines(2);
    // A click goes to the model as a click on the blumo would. Leaving the tag raises no signal of
    // the model, so the host has to look again by itself.
    return new TagBubble(
        text, [this] { model_.click(); },
        [this] {
            const Bubble before = bubble();
            refresh();
            // onLayout is called only when the bubble really changed; leaving the tag for the
            // blumo, for example, can leave it standing.
            if (bubble() != before && model_.onLayout)
                model_.onLayout();
        });
}

QWidget* CardHost::hintBubble()
{
    auto* column = new QWidget;
    column->setFixedWidth(hintWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* title = new CardText(QStringLiteral("say an idea from anywhere"), uiFont(16, FontWeight::medium), ui::ink);
    title->setMaxWidth(hintWidth);
    layout->addWidget(title);

    const QString keyName = this->keyName();
    auto* key = new KeyCap(companionKeyWords(keyName).cap);
    // The cap and the sentence come from the same key name, so they cannot speak of different
    // keys.
    auto* how = new CardText(companionKeyHint(keyName), uiFont(15, FontWeight::regular), ui::inkSoft);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(key, 0, Qt::AlignTop);
    // The sentence wraps in what the key cap and the gap leave of the fixed width, so the cap has
    // to exist before this is worked out.
    how->setMaxWidth(hintWidth - row->spacing() - key->sizeHint().width());
    row->addWidget(how, 1, Qt::AlignTop);
    layout->addLayout(row);

    auto* click =
        new CardText(QStringLiteral("click the blumo for your ideas."), uiFont(15, FontWeight::regular), ui::muted);
    click->setMaxWidth(hintWidth);
    layout->addWidget(click);
    return new FloatingCard(14, column);
}

// Zero without a card, so an empty host claims no room.
QSize CardHost::sizeHint() const
{
    return card_ ? card_->sizeHint() : QSize(0, 0);
}

} // namespace blumo
