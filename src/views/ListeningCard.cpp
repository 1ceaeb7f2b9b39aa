/*
 * Shows the state of a running take and the keys that end it, following the recorder through its
 * signals. A pause or a change of elapsed time leads to refresh, which reads both values anew,
 * updates the two texts and rebuilds the accessible name from what is shown. The recorder is held
 * by reference and must outlive the card.
 */
#include "views/ListeningCard.h"

#include "creature/Fonts.h"
#include "views/CardText.h"
#include "views/KeyCap.h"
#include "views/RecorderReadings.h"
#include "views/Unspoken.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace blumo {

namespace {

// These texts serve both the visible labels and the spoken name, so the two cannot drift apart.
const QString keepText = QStringLiteral("keep it");
const QString dropKey = QStringLiteral("esc");
const QString dropText = QStringLiteral("let it go");

} // namespace

ListeningCard::ListeningCard(const RecorderReadings& recorder, const QString& keyLabel, QWidget* parent)
    : FloatingCard(12, new QWidget, parent), recorder_(recorder), keepKey_(keyLabel),
      state_(new CardText({}, uiFont(15, FontWeight::medium), ui::ink)),
      time_(new CardText({}, uiFont(13, FontWeight::regular), ui::muted))
{
    time_->setFixedDigits(true);

    auto* state = new QHBoxLayout;
    state->setSpacing(8);
    state->addWidget(state_, 0, Qt::AlignVCenter);
    state->addWidget(time_, 0, Qt::AlignVCenter);
    state->addStretch();

    auto* keys = new QHBoxLayout;
    keys->setSpacing(6);
    keys->addWidget(new KeyCap(keepKey_), 0, Qt::AlignVCenter);
    keys->addWidget(new CardText(keepText, uiFont(13, FontWeight::regular), ui::inkSoft), 0, Qt::AlignVCenter);
    keys->addSpacing(6);
    keys->addWidget(new KeyCap(dropKey), 0, Qt::AlignVCenter);
    keys->addWidget(new CardText(dropText, uiFont(13, FontWeight::regular), ui::inkSoft), 0, Qt::AlignVCenter);
    keys->addStretch();

    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(state);
    column->addLayout(keys);

    // A screen reader hears the card as one element: its texts in a row.
    hideFromScreenReaders(content());
    connect(&recorder_, &RecorderReadings::pausedChanged, this, &ListeningCard::refresh);
    connect(&recorder_, &RecorderReadings::elapsedChanged, this, &ListeningCard::refresh);
    // The signals report changes only, so the first texts need a direct call.
    refresh();
}

QString ListeningCard::elapsedText(double seconds)
{
    // NaN, infinity and negative values read as 0:00; the test comes before the cast because
    // converting a non-finite double to an integer is undefined.
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    // Seconds are padded to two digits and minutes grow without an hour field: 65 s reads 1:05 and
    // 3600 s reads 60:00.
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString ListeningCard::stateText() const
{
    return state_->text();
}

QString ListeningCard::timeText() const
{
    return time_->text();
}

void ListeningCard::refresh()
{
    // The meter ticks 30 times a second; the texts change once a second at most, and only a
    // changed text repaints.
    state_->setText(recorder_.paused() ? QStringLiteral("paused") : QStringLiteral("listening"));
    time_->setText(elapsedText(recorder_.elapsed()));
    const QString spoken =
        QStringList{state_->text(), time_->text(), keepKey_, keepText, dropKey, dropText}.join(QStringLiteral(", "));
    // The name reads like "listening, 0:07, right ctrl, keep it, esc, let it go". Setting it only
    // when it differs spares assistive technology needless change notices.
    if (accessibleName() != spoken)
        setAccessibleName(spoken);
}

} // namespace blumo
