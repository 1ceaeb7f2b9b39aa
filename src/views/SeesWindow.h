#pragma once

#include "context/Matcher.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace blumo {

class Accessibility;
class BlumoModel;
class CardText;
class IdeaJar;
class MeaningIndex;
class OfferPolicy;
class Settings;

// The test window "what blumo sees": the context the blumo knows, live, how the jar's best
// ideas score for it against the threshold, and the offer policy's two knobs, today's count,
// its reset and an offer on demand. Made once; closing only hides it.
class SeesWindow : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Its context is followed; "offer now" asks it for offers.
        BlumoModel& model;
        // The ideas ranked; tell the window with ideasChanged() when they change.
        const IdeaJar& jar;
        // Threshold, ideas a day, today's count and its reset.
        OfferPolicy& policy;
        // Where the slider and the stepper write.
        Settings& settings;
        Accessibility& accessibility;
        // How many ideas have their meaning ready, while a worker computes it; none: all are.
        MeaningIndex* meaning = nullptr;
    };

    explicit SeesWindow(Services services, QWidget* parent = nullptr);
    ~SeesWindow() override;

    // Centred on its first showing; brought to the front without taking the focus from the
    // window the user is looking at.
    void showAndRaise();
    // The jar's ideas changed.
    void ideasChanged();

    static constexpr int shownWidth = 480;
    static constexpr int shownHeight = 560;
    static inline const QString title = QStringLiteral("what blumo sees");

    // What the window shows.
    struct Row {
        QString score;
        QString title;
        QString summary;
        bool reaches = false; // at or above the threshold: drawn in the accent colour
        friend bool operator==(const Row&, const Row&) = default;
    };
    QString appLine() const;
    QString windowLine() const;
    QString thresholdLine() const;
    QString todayLine() const;
    // "reading the meaning of your ideas: 120 of 10000 ready"; empty once all are.
    QString progressLine() const;
    // Empty with no context, when the hint shows instead.
    QList<Row> rows() const;
    bool showsHint() const;
    double threshold() const { return threshold_; }
    qint64 perDay() const { return perDay_; }

    QSlider* slider() const { return slider_; }
    QSpinBox* stepper() const { return stepper_; }
    QAbstractButton* resetButton() const { return reset_; }
    QAbstractButton* offerButton() const { return offerNow_; }

    // The slider's unit: a thousandth of a score.
    static constexpr int sliderSteps = 1000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rank();
    void refresh();
    void fillRows();
    void thresholdMoved(int value);
    void perDayChanged(int value);
    void resetToday();
    void showProgress();

    Services s_;
    double threshold_;
    qint64 perDay_;
    QList<Match> matches_;
    bool stale_ = true;
    bool placed_ = false;

    CardText* app_;
    CardText* window_;
    CardText* progress_;
    CardText* thresholdLabel_;
    QSlider* slider_;
    QSpinBox* stepper_;
    CardText* today_;
    QAbstractButton* reset_;
    QAbstractButton* offerNow_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* rowsLayout_;
    CardText* hint_;
    QList<Row> rows_;
};

} // namespace blumo
