#pragma once

#include <QImage>
#include <QWidget>

namespace blumo::test {

// What a widget paints over a transparent image of its size, without any window background.
inline QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace blumo::test
