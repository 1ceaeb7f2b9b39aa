/*
 * Shows the model's toast in a row that hides itself whenever there is no toast or it belongs to
 * another place. The model's toastChanged drives refresh(), which sets the line and both
 * visibilities and then emits changed() for the host; a click on undo goes straight to the model.
 */
#include "views/ToastRow.h"

#include "creature/Fonts.h"
#include "views/Buttons.h"
#include "views/CardText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace blumo {

ToastRow::ToastRow(BlumoModel& model, BlumoModel::ToastPlace place, int width, std::optional<UiColor> fill,
                   QWidget* parent)
    : QWidget(parent), model_(model), place_(place), fill_(fill),
      text_(new CardText({}, uiFont(15, FontWeight::medium), ui::ink)), undo_(new QuietButton(QStringLiteral("undo")))
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    const int margin = fill ? framePadding : 0;
    row->setContentsMargins(margin, fill ? margin / 2 : 0, margin, fill ? margin / 2 : 0);
    row->setSpacing(12);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addWidget(undo_, 0, Qt::AlignVCenter);
    row->addStretch();
    // The 12 is the row's spacing, so line and button together stay within `width`; a fill's
    // padding comes on top of that.
    text_->setMaxWidth(width - 12 - undo_->sizeHint().width());
    connect(undo_, &QAbstractButton::clicked, &model_, &BlumoModel::performUndo);
    connect(&model_, &BlumoModel::toastChanged, this, &ToastRow::refresh);
    refresh();
}

QString ToastRow::text() const
{
    // isHidden() rather than !isVisible(): a row meant to show still gives its text while its
    // parent is not on screen yet.
    return isHidden() ? QString() : text_->text();
}

QuietButton* ToastRow::undoButton() const
{
    return !isHidden() && !undo_->isHidden() ? undo_ : nullptr;
}

void ToastRow::refresh()
{
    const bool here = model_.toast() && model_.toastPlace() == place_;
    text_->setText(here ? *model_.toast() : QString());
    undo_->setVisible(here && model_.hasUndo());
    setVisible(here);
    emit changed();
}

void ToastRow::paintEvent(QPaintEvent*)
{
    if (!fill_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), frameRadius, frameRadius);
    p.fillPath(shape, fill_->resolve(currentAppearance()));
}

} // namespace blumo
