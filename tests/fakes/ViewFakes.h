#pragma once

#include "model/BlumoModel.h"
#include "views/IdeaServices.h"
#include "views/RecorderReadings.h"

#include <QStringList>

namespace blumo::test {

// Recorder readings the test sets; each change is announced like the real recorder's.
class FakeRecorderReadings : public RecorderReadings {
public:
    double level() const override { return level_; }
    double elapsed() const override { return elapsed_; }
    bool paused() const override { return paused_; }

    void setLevel(double level)
    {
        level_ = level;
        emit levelChanged();
    }
    void setElapsed(double elapsed)
    {
        elapsed_ = elapsed;
        emit elapsedChanged();
    }
    void setPaused(bool paused)
    {
        paused_ = paused;
        emit pausedChanged();
    }

private:
    double level_ = 0;
    double elapsed_ = 0;
    bool paused_ = false;
};

// The jar as the views see it: a list the test sets, announced like the store's.
class FakeJarIdeas : public JarIdeas {
public:
    QList<MacIdea> ideas() const override { return list_; }
    void letGo(const QUuid& id) override
    {
        list_.removeIf([&](const MacIdea& i) { return i.id == id; });
        emit ideasChanged();
    }
    void edit(const QUuid& id, const IdeaTexts& texts) override
    {
        edits.append({id, texts});
        for (MacIdea& idea : list_)
            if (idea.id == id)
                BlumoModel::textEdit(texts)(idea);
        emit ideasChanged();
    }
    void set(QList<MacIdea> ideas)
    {
        list_ = std::move(ideas);
        emit ideasChanged();
    }

    QList<std::pair<QUuid, IdeaTexts>> edits;

private:
    QList<MacIdea> list_;
};

// The recordings asked to play, oldest first.
class FakeIdeaPlayer : public IdeaPlayer {
public:
    void playRecording(const QString& fileName) override { played << fileName; }
    QStringList played;
};

} // namespace blumo::test
