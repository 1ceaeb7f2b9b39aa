#pragma once

#include "common/MacIdea.h"

#include <QAbstractButton>
#include <QStringList>

class QPainter;
class QVariantAnimation;

namespace blumo {

// One idea in a grid: its little blumo in the idea's tone, `size` wide and 0.9·size high, grown
// by 8 % while the idea is open, over its title in at most two centred lines. The jar card uses
// the widget; the jar window paints thousands of cells with paint() alone.
class BlumoCell : public QAbstractButton {
    Q_OBJECT
public:
    BlumoCell(const MacIdea& idea, double size, bool selected, QWidget* parent = nullptr);

    const MacIdea& idea() const { return idea_; }
    bool selected() const { return selected_; }
    // Animated: the blumo grows or shrinks on the open spring.
    void setSelected(bool selected, bool animated = false);
    // Found by a search for its meaning, not its words: one line of its title, then why it is
    // there (as the jar window marks it).
    void setFoundByMeaning(bool byMeaning);
    bool foundByMeaning() const { return byMeaning_; }
    // The scale of the little blumo about its centre: 1, or selectedScale when selected, and
    // between the two while the spring moves.
    double blumoScale() const { return 1 + (selectedScale - 1) * grown_; }

    static constexpr double selectedScale = 1.08;
    // The spring that opens an idea: response 0.35 s, damping fraction 0.85; at rest after
    // openSettles seconds.
    static constexpr double openResponse = 0.35;
    static constexpr double openDamping = 0.85;
    static constexpr double openSettles = 0.4;
    // Where the open spring stands, 0 to 1 (a little past 1 while it overshoots), t seconds in.
    static double openSpring(double t);
    static constexpr int spacing = 6;
    static constexpr int titleLines = 2;

    // The title, "an idea" when it is empty.
    static QString titleOf(const MacIdea& idea);
    static QFont titleFont();
    // The title's lines at a width: wrapped between words, the second one cut with an ellipsis.
    static QStringList linesOf(const QString& title, const QFont& font, int width);
    // Height of a cell whose title takes `lines` lines.
    static int heightFor(double size, int lines);
    static void paint(QPainter& p, const QRect& cell, Tone tone, const QStringList& lines, double size, double scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList lines(int width) const;

    MacIdea idea_;
    double size_;
    bool selected_;
    double grown_;
    QVariantAnimation* spring_ = nullptr;
    bool byMeaning_ = false;
};

} // namespace blumo
