#pragma once

#include <QObject>

namespace blumo {

// What the creature and the listening card read of the recorder: the smoothed loudness (0 to 1),
// the seconds recorded, and whether the take is paused. Each signal fires when its value changed.
class RecorderReadings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual double level() const = 0;
    virtual double elapsed() const = 0;
    virtual bool paused() const = 0;

signals:
    void levelChanged();
    void elapsedChanged();
    void pausedChanged();
};

// The readings of a recorder that publishes level(), elapsed() and paused() with the same
// change signals; it keeps no copy, so the recorder must outlive it.
template <class Recorder>
class RecorderReadingsOf final : public RecorderReadings {
public:
    explicit RecorderReadingsOf(const Recorder& recorder, QObject* parent = nullptr)
        : RecorderReadings(parent), recorder_(recorder)
    {
        connect(&recorder, &Recorder::levelChanged, this, &RecorderReadings::levelChanged);
        connect(&recorder, &Recorder::elapsedChanged, this, &RecorderReadings::elapsedChanged);
        connect(&recorder, &Recorder::pausedChanged, this, &RecorderReadings::pausedChanged);
    }

    double level() const override { return recorder_.level(); }
    double elapsed() const override { return recorder_.elapsed(); }
    bool paused() const override { return recorder_.paused(); }

private:
    const Recorder& recorder_;
};

} // namespace blumo
