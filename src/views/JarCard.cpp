#include "views/JarCard.h"

#include "creature/Fonts.h"
#include "model/BlumoModel.h"
#include "views/BlumoCell.h"
#include "views/Buttons.h"
#include "views/CardText.h"
#include "views/IdeaDetail.h"
#include "views/ToastRow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace blumo {

QString JarCard::emptyJarText(const QString& keyLabel)
{
    return QStringLiteral("nothing here yet. press %1 and say one.").arg(keyLabel);
}

QString JarCard::headerText(qsizetype ideas)
{
    if (ideas == 0)
        return QStringLiteral("open the jar \u203a");
    if (ideas == 1)
        return QStringLiteral("your 1 idea \u203a");
    return QStringLiteral("all %1 ideas \u203a").arg(ideas);
}

JarCard::JarCard(BlumoModel& model, IdeaServices services, std::function<void()> openJar, const QString& keyLabel,
                 QWidget* parent)
    : FloatingCard(16, new QWidget, parent), model_(model), services_(services), openJar_(std::move(openJar)),
      header_(new QuietButton({})), search_(new SearchField(9, 12, ui::paper)),
      empty_(new CardText(emptyJarText(keyLabel), uiFont(15, FontWeight::regular), ui::muted)), grid_(new QWidget),
      gridLayout_(new QGridLayout(grid_)), toast_(new ToastRow(model, BlumoModel::ToastPlace::creature, width))
{
    content()->setFixedWidth(width);

    auto* title = new CardText(QStringLiteral("your ideas"), uiFont(20, FontWeight::medium), ui::ink);
    // The title and the button share their first baseline.
    const int drop = int(std::lround(QFontMetricsF(title->font()).ascent() - QFontMetricsF(header_->font()).ascent()
                                     - (header_->sizeHint().height() - QFontMetricsF(header_->font()).height()) / 2));
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    title->setContentsMargins(0, std::max(0, -drop), 0, 0);
    header->addWidget(title, 0, Qt::AlignTop);
    header->addStretch();
    auto* button = new QVBoxLayout;
    button->setContentsMargins(0, std::max(0, drop), 0, 0);
    button->addWidget(header_);
    header->addLayout(button);
    connect(header_, &QAbstractButton::clicked, this, [this] {
        model_.close();
        if (openJar_)
            openJar_();
    });

    empty_->setMaxWidth(width);
    emptyText_ = empty_->text();
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(10);
    gridLayout_->setVerticalSpacing(14);
    for (int c = 0; c < columns; ++c)
        gridLayout_->setColumnStretch(c, 1);

    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(search_);
    column->addWidget(empty_);
    column->addWidget(grid_);

    // The model's toast shows in the card while it is open (the bubble shows only at rest).
    column->addWidget(toast_);
    connect(toast_, &ToastRow::changed, this, [this] { settle(false); });

    connect(search_, &SearchField::textChanged, this, [this] {
        refresh();
        settle(false);
    });
    connect(&services_.jar, &JarIdeas::ideasChanged, this, [this] {
        ideas_.setIdeas(services_.jar.ideas());
        finder_.ideasChanged();
        refresh();
        settle(false);
    });
    // The ideas close in meaning join the cells once the search's meaning has come.
    finder_.byMeaning(services_.meaning);
    connect(&finder_, &JarSearch::meaningCame, this, [this] {
        refresh();
        settle(false);
    });
    ideas_.setIdeas(services_.jar.ideas());
    refresh();
    laidOut_ = sizeHint();
    // Escape reaches the companion, not the card: a text being fixed goes back first.
    model_.cardTakesEscape = [card = QPointer<JarCard>(this)] {
        return card && card->detail_ && card->detail_->cancelEdit();
    };
}

QList<BlumoCell*> JarCard::cells() const
{
    return cells_;
}

bool JarCard::showsEmptyText() const
{
    return empty_->isVisibleTo(this);
}

QString JarCard::emptyText() const
{
    return empty_->text();
}

QString JarCard::toastText() const
{
    return toast_->text();
}

QuietButton* JarCard::undoButton() const
{
    return toast_->undoButton();
}

void JarCard::toggle(const QUuid& id)
{
    if (open_ == id)
        open_.reset();
    else
        open_ = id;
    // The same cells stay: the one opened grows on the spring, the one closed shrinks.
    for (BlumoCell* cell : cells_)
        cell->setSelected(cell->idea().id == open_, true);
    refreshDetail();
    settle(true);
}

void JarCard::letGo()
{
    if (open_)
        services_.jar.letGo(*open_);
    open_.reset();
    refresh();
    settle(true);
}

void JarCard::refresh()
{
    const QList<MacIdea>& all = ideas_.ideas();
    header_->setText(headerText(all.size()));
    header_->updateGeometry();
    grid_->setVisible(!all.isEmpty());

    for (BlumoCell* cell : std::exchange(cells_, {})) {
        gridLayout_->removeWidget(cell);
        // A tapped cell is still in its own click when the card is rebuilt.
        cell->hide();
        cell->deleteLater();
    }
    // The ideas that hold the search's words first, then those close in meaning.
    const JarSearch::Found found = finder_.find(search_->edit()->text());
    const bool nothingFound = found.isEmpty() && !all.isEmpty();
    empty_->setText(nothingFound ? noMatchText(search_->edit()->text()) : emptyText_);
    empty_->setVisible(all.isEmpty() || nothingFound);
    const qsizetype byWords = found.byWords.size();
    for (qsizetype i = 0; i < std::min<qsizetype>(byWords + found.byMeaning.size(), shownCells); ++i) {
        const MacIdea& idea = all[i < byWords ? found.byWords[i] : found.byMeaning[i - byWords]];
        auto* cell = new BlumoCell(idea, cellSize, open_ == idea.id, grid_);
        cell->setFoundByMeaning(i >= byWords);
        const QUuid id = idea.id;
        connect(cell, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        // As wide as its column, the title wrapping there.
        gridLayout_->addWidget(cell, int(i / columns), int(i % columns), Qt::AlignTop);
        // Shown now, not on the next turn of the loop, so the card is measured with it.
        cell->show();
        cells_ << cell;
    }
    refreshDetail();
}

void JarCard::refreshDetail()
{
    const MacIdea* opened = findIdea(ideas_.ideas(), open_);
    if (opened && detail_ && detail_->idea().id == opened->id) {
        detail_->setIdea(*opened);
    } else {
        if (detail_) {
            content()->layout()->removeWidget(detail_);
            detail_->hide();
            detail_->deleteLater();
            detail_ = nullptr;
        }
        if (opened) {
            detail_ = new IdeaDetail(*opened, services_.player, services_.pasteboard, services_.clock);
            detail_->onLetGo = [this] { letGo(); };
            const QUuid id = opened->id;
            detail_->onEdit = [this, id](const IdeaTexts& texts) { services_.jar.edit(id, texts); };
            content()->layout()->addWidget(detail_);
            detail_->show();
        }
    }
}

void JarCard::settle(bool tapped)
{
    // A tap always has the panel measured again; a change of the store or the search only when the
    // card's size changed with it.
    // Measured now, even before the card is on screen: the card keeps the content's size hint
    // until the content says it changed.
    content()->layout()->invalidate();
    content()->updateGeometry();
    const QSize wanted = sizeHint();
    const bool changed = wanted != laidOut_;
    laidOut_ = wanted;
    if (changed)
        updateGeometry();
    if ((tapped || changed) && model_.onLayout)
        model_.onLayout();
}

} // namespace blumo
