#pragma once

#include <QStringList>
#include <QWidget>

namespace blumo {

// A row of segments of which one is chosen, on a capsule; clicking or the arrow keys choose.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& segments, QWidget* parent = nullptr);

    int current() const { return current_; }
    void setCurrent(int index);
    QStringList segments() const { return segments_; }
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList segments_;
    int current_ = 0;
};

} // namespace blumo
