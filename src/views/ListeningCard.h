#pragma once

#include "views/FloatingCard.h"

namespace blumo {

class CardText;
class RecorderReadings;

// The card beside the blumo while it listens: whether the take runs or is paused, for how long,
// and the keys that keep or drop it. It only shows them: the keys belong to the hot key, the
// pause to a click on the creature.
class ListeningCard : public FloatingCard {
    Q_OBJECT
public:
    // keyLabel: the companion key as the texts name it ("right ctrl").
    ListeningCard(const RecorderReadings& recorder, const QString& keyLabel, QWidget* parent = nullptr);

    // "%d:%02d" of the whole seconds: 75.9 s reads 1:15.
    static QString elapsedText(double seconds);

    QString stateText() const;
    QString timeText() const;

private:
    void refresh();

    const RecorderReadings& recorder_;
    const QString keepKey_;
    CardText* state_;
    CardText* time_;
};

} // namespace blumo
