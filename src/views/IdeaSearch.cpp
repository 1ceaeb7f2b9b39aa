/*
 * Finds ideas for a typed search, by the words they hold and by closeness in meaning, and supplies
 * the field it is typed in. IdeaSearch matches against a lowered copy of the texts; JarSearch
 * wraps it, remembers the word matches of the last search and emits meaningCame when the index
 * progresses while that search is waiting. Results are positions in the ideas list, so after
 * setIdeas the owner has to call ideasChanged and search again.
 */
#include "views/IdeaSearch.h"

#include "common/Characters.h"
#include "context/Matcher.h"
#include "context/MeaningIndex.h"
#include "creature/Fonts.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace blumo {

// The pointer leads into the list itself and lasts only as long as that list is kept and
// unchanged.
const MacIdea* findIdea(const QList<MacIdea>& ideas, const std::optional<QUuid>& id)
{
    if (!id)
        return nullptr;
    for (const MacIdea& idea : ideas)
        if (idea.id == *id)
            return &idea;
    return nullptr;
}

QString noMatchText(const QString& search)
{
    constexpr qsizetype shown = 40;
    const QString query = search.simplified();
    // The ellipsis counts towards the limit: 40 characters stay whole, 41 become the first 39 and
    // the ellipsis.
    const QString said = characterCount(query) > shown ? leftCharacters(query, shown - 1) + QChar(0x2026) : query;
    return QStringLiteral("no idea matches \u201c%1\u201d.").arg(said);
}

QString searchQuery(const QString& search)
{
    qsizetype start = 0;
    qsizetype end = search.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // A search of blanks alone ends with start at end and gives an empty query, which matching
    // answers with all ideas.
    while (start < end && blank(search[start]))
        ++start;
    while (end > start && blank(search[end - 1]))
        --end;
    return search.mid(start, end - start).toLower();
}

void IdeaSearch::setIdeas(const QList<MacIdea>& ideas)
{
    ideas_ = ideas;
    lowered_.clear();
    lowered_.reserve(ideas.size());
    // lowered_ runs parallel to ideas_, so a position in one holds in the other. The space lets
    // "tea time" match a title ending in "tea" before words starting with "time", while "teatime"
    // does not.
    for (const MacIdea& idea : ideas)
        lowered_ << (idea.title + QLatin1Char(' ') + idea.words + QLatin1Char(' ') + idea.note).toLower();
}

QList<qsizetype> IdeaSearch::matching(const QString& search) const
{
    const QString q = searchQuery(search);
    QList<qsizetype> found;
    found.reserve(ideas_.size());
    for (qsizetype i = 0; i < lowered_.size(); ++i)
        if (q.isEmpty() || lowered_[i].contains(q))
            found << i;
    return found;
}

QList<qsizetype> IdeaSearch::closeInMeaning(const QString& search, const QList<qsizetype>& byWords, bool* waiting) const
{
    *waiting = false;
    const QString q = searchQuery(search);
    // The length is taken after trimming: " te " counts as two and ends here, with waiting left
    // false.
    if (q.size() < meaningMinimum)
        return {};
    const std::vector<double> close = matcher::closeness(ideas_, q);
    // Only the search's own meaning is waited for: while the jar's are still being computed
    // (the first start), every answer would otherwise search the whole jar again.
    *waiting = matcher::isWaiting(q);
    // Marks the ideas already found by words. With scores 0.40, 0.32, 0.31 and 0.45 and position 0
    // found by words, positions 1 and 3 remain, as 0.32 just reaches the threshold, and the result
    // is 3, 1.
    std::vector<bool> taken(close.size(), false);
    for (const qsizetype i : byWords)
        taken[std::size_t(i)] = true;
    std::vector<std::pair<double, qsizetype>> found;
    for (std::size_t i = 0; i < close.size(); ++i)
        if (!taken[i] && close[i] >= meaningThreshold)
            found.emplace_back(close[i], qsizetype(i));
    // found was filled in the jar's order, and a stable sort keeps that order among equal scores.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<qsizetype> best;
    for (std::size_t k = 0; k < std::min<std::size_t>(found.size(), meaningLimit); ++k)
        best << found[k].second;
    return best;
}

JarSearch::JarSearch(const IdeaSearch& ideas, QObject* parent) : QObject(parent), ideas_(ideas)
{
}

void JarSearch::byMeaning(const MeaningIndex* index)
{
    // Without this the former index's progress would go on raising meaningCame.
    if (meaning_)
        disconnect(meaning_.data(), nullptr, this, nullptr);
    meaning_ = index;
    pending_ = false;
    if (meaning_)
        connect(index, &MeaningIndex::progressed, this, [this] {
            // pending_ is left set here; the next find decides whether the search still waits.
            if (pending_)
                emit meaningCame();
        });
}

JarSearch::Found JarSearch::find(const QString& search)
{
    if (!wordsOf_ || *wordsOf_ != search) {
        byWords_ = ideas_.matching(search);
        wordsOf_ = search;
    }
    // The words are matched at once; the meaning of the search comes from the worker, and the
    // ideas it finds are added when it has.
    bool waiting = false;
    QList<qsizetype> close = meaning_ ? ideas_.closeInMeaning(search, byWords_, &waiting) : QList<qsizetype>();
    pending_ = waiting;
    return {byWords_, std::move(close)};
}

QStringList JarSearch::meaningLines(const QStringList& titleLines)
{
    return {titleLines.value(0), QStringLiteral("\u2248 ") + meaningLabel};
}

const QString SearchField::placeholder = QStringLiteral("type what it was about");

SearchField::SearchField(int padding, double radius, UiColor fill, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit), radius_(radius), fill_(fill)
{
    setAttribute(Qt::WA_NoSystemBackground);
    edit_->setFrame(false);
    edit_->setFont(uiFont(15, FontWeight::regular));
    edit_->setPlaceholderText(placeholder);
    edit_->setAccessibleName(QStringLiteral("search"));
    colour();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(edit_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &SearchField::textChanged);
}

void SearchField::colour()
{
    const Appearance a = currentAppearance();
    QPalette palette = edit_->palette();
    // A transparent base lets the rounded surface from paintEvent show through the edit.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ui::ink.resolve(a));
    palette.setColor(QPalette::PlaceholderText, ui::muted.resolve(a));
    edit_->setPalette(palette);
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(shape, fill_.resolve(currentAppearance()));
}

void SearchField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) {
        colour();
        update();
    }
}

} // namespace blumo
