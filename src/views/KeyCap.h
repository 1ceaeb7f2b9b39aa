#pragma once

#include <QWidget>

namespace blumo {

// The little key cap that names a key in the hint and the key rows: the label in ink on paper,
// inside a faint ink outline.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(const QString& label, QWidget* parent = nullptr);

    QString label() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int sidePadding = 7;
    static constexpr int minimumWidth = 24;
    static constexpr int minimumHeight = 22;
    static constexpr double cornerRadius = 6;
    static constexpr double outlineOpacity = 0.3;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString label_;
};

} // namespace blumo
