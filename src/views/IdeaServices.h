#pragma once

#include "common/MacIdea.h"
#include "model/IdeaTexts.h"

#include <QList>
#include <QObject>
#include <QUuid>

namespace blumo {

class Clock;
class MeaningIndex;
class Pasteboard;

// What the idea views read of the jar: its ideas as snapshots, in the jar's order, letting one
// go and fixing its texts. ideasChanged fires after every change of the list.
class JarIdeas : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<MacIdea> ideas() const = 0;
    virtual void letGo(const QUuid& id) = 0;
    virtual void edit(const QUuid& id, const IdeaTexts& texts) = 0;

signals:
    void ideasChanged();
};

// The jar of a store that publishes ideas(), letGo(id) and ideasChanged; it keeps no copy, so the
// store must outlive it.
template <class Store>
class JarIdeasOf final : public JarIdeas {
public:
    explicit JarIdeasOf(Store& store, QObject* parent = nullptr) : JarIdeas(parent), store_(store)
    {
        connect(&store, &Store::ideasChanged, this, &JarIdeas::ideasChanged);
    }

    QList<MacIdea> ideas() const override { return store_.ideas(); }
    void letGo(const QUuid& id) override { store_.letGo(id); }

private:
    Store& store_;
};

// Plays an idea's recording: one at a time, a new one ending the one before.
class IdeaPlayer {
public:
    virtual ~IdeaPlayer() = default;
    virtual void playRecording(const QString& fileName) = 0;
};

template <class Player>
class IdeaPlayerOf final : public IdeaPlayer {
public:
    explicit IdeaPlayerOf(Player& player) : player_(player) {}
    void playRecording(const QString& fileName) override { player_.playRecording(fileName); }

private:
    Player& player_;
};

// What the cards and the jar window reach beyond the companion model. Everything here outlives
// the views.
struct IdeaServices {
    JarIdeas& jar;
    IdeaPlayer& player;
    Pasteboard& pasteboard;
    // "today", "yesterday" and how long ago an idea was said are counted from its now().
    const Clock& clock;
    // Searches find ideas by meaning too, through this index; none: by words only.
    const MeaningIndex* meaning = nullptr;
};

} // namespace blumo
