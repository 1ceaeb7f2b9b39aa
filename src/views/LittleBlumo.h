#pragma once

#include "common/Tone.h"

#include <QPixmap>
#include <QWidget>

namespace blumo {

// The small still blumo that stands for an idea in cards and lists: the undeformed shape in the
// idea's tone, drawn once per tone and size for the whole process, so a list of many ideas costs a
// blit per cell.
class LittleBlumo : public QWidget {
    Q_OBJECT
public:
    explicit LittleBlumo(Tone tone = Tone::cherry, QWidget* parent = nullptr);

    Tone tone() const { return tone_; }
    void setTone(Tone tone);

    QSize sizeHint() const override;

    // The still blumo of a tone, `size` points at `dpr` device pixels per point.
    static QPixmap still(Tone tone, QSize size, qreal dpr);

    // Free space kept around the design box, a fraction of the size.
    static constexpr double margin = 0.1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_;
};

} // namespace blumo
