/*
 * Takes marked widgets out of the accessibility tree's content: a dynamic property marks the
 * widget, and a factory installed at the first call gives marked widgets an interface without role
 * or text and with an invisible state.
 */
#include "views/Unspoken.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace blumo {

namespace {

const char* unspokenProperty = "blumo.unspoken";

class UnspokenWidget : public QAccessibleWidget {
public:
    explicit UnspokenWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* unspokenFactory(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->property(unspokenProperty).toBool())
        return new UnspokenWidget(static_cast<QWidget*>(object));
    // Null leaves the object to the other factories, so unmarked widgets keep their usual
    // interface.
    return nullptr;
}

} // namespace

void hideFromScreenReaders(QWidget* widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(unspokenFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(unspokenProperty, true);
}

} // namespace blumo
