#pragma once

#include "common/MacIdea.h"
#include "context/Matcher.h"
#include "context/MeaningWorker.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

namespace blumo {

// The main thread's side of meaning computed in the background: while it lives, the matcher
// never embeds; it ranks with the vectors that are ready and asks this for the others, which the
// worker computes (or reads back from disk) and this hands to the matcher as they come. Main
// thread only.
class MeaningIndex : public QObject, private matcher::VectorRequests {
    Q_OBJECT

public:
    // The matcher asks this from now on; the worker starts with start().
    MeaningIndex(MeaningWorker::Parts parts, MeaningWorker::Running running, QObject* parent = nullptr);
    ~MeaningIndex() override;

    // Starts the worker: it reads the kept vectors, then computes what was asked meanwhile. Once
    // the jar is open, so that the jar's file is first opened by the jar.
    void start();

    // The jar as it is now (at opening and after every change): the vectors of new and edited
    // ideas are asked for.
    void prepare(const QList<MacIdea>& ideas);

    // Of the jar's ideas, how many have their vector ready (or are known to have none).
    qsizetype ideasReady() const;
    qsizetype ideasTotal() const { return total_; }
    // The kept vectors are read and nothing asked for waits: a ranking now is complete.
    bool isSettled() const;
    // The vectors kept on disk have been read.
    bool hasReadKept() const { return keptRead_; }

    // The worker keeps off the file its vectors are kept in while the token is held (see
    // MeaningWorker::holdStore); nothing to hold before it has started.
    [[nodiscard]] std::shared_ptr<void> holdStore() { return worker_ ? worker_->holdStore() : nullptr; }

    // Takes the worker's answers into the matcher; runs when the worker says it has some.
    void receive();
    // Runs up to `steps` steps of the worker's waiting work on this thread, then receive()
    // (a worker that runs only when pumped: tests, benchmarks).
    int pump(int steps = INT_MAX);

signals:
    // Vectors arrived; ideasReady() may have changed.
    void progressed();
    // Everything asked for has come (sent once per time it comes to that).
    void settled();

private:
    void ask(const QString& text, bool urgent) override;
    // Hands the ideas' texts asked since the last time to the worker at once.
    void sendAsked();
    void trimDisk();
    // Warms the matcher a slice of the jar per turn of the event loop, while there is any left.
    void warmSoon();

    MeaningWorker::Parts parts_;
    MeaningWorker::Running running_;
    std::unique_ptr<MeaningWorker> worker_;
    bool keptRead_ = false;
    bool diskTrimmed_ = false;
    bool warming_ = false;
    // Asked before the kept vectors were read: most of them are among those.
    std::vector<std::pair<QString, bool>> held_;
    // Ideas' texts asked for since the last sendAsked(); one is on its way when this is not empty.
    std::vector<QString> unsent_;
    // Idea texts asked for and not answered yet.
    QSet<QString> waitingIdeas_;
    QList<MacIdea> jar_;
    qsizetype total_ = 0;
};

} // namespace blumo
