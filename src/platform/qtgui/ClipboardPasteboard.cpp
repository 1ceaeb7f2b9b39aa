#include "platform/qtgui/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace blumo {

void ClipboardPasteboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Plain text only: an empty text still replaces what was there.
    auto* data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data);
}

} // namespace blumo
