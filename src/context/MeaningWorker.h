#pragma once

#include "context/SentenceEmbedding.h"
#include "platform/VectorStore.h"

#include <QSet>
#include <QString>

#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace blumo {

// Computes sentence vectors away from the main thread and keeps them on disk. Its first work is
// to read the vectors kept for the model, in one pass; then it answers requests, the urgent ones
// first, loading the model with the first of them. The embedding and the store are made on the
// worker, so neither the model nor the file is read on the main thread.
class MeaningWorker {
public:
    struct Parts {
        std::function<std::unique_ptr<SentenceEmbedding>()> embedding;
        // Where vectors are kept; may give nothing (they are then computed at every start).
        std::function<std::unique_ptr<VectorStore>()> store;
        // Told, from the worker's thread, that answers wait to be taken; once until they are.
        std::function<void()> wake;
        // Below the user's own work: the companion's meaning can wait. A command that waits for
        // it runs it at the normal priority.
        bool lowPriority = true;
    };

    // On its own thread at low priority, or only when pump() is called (tests).
    enum class Running { onItsOwnThread, whenPumped };

    struct Answer {
        QString text;
        std::optional<MeaningVector> vector;
    };
    struct Answers {
        std::vector<Answer> answers;
        // The vectors kept on disk have all been handed out (they come first).
        bool keptRead = false;
    };

    MeaningWorker(Parts parts, Running running);
    // Stops after the step under way; what was asked and not answered is dropped.
    ~MeaningWorker();
    MeaningWorker(const MeaningWorker&) = delete;
    MeaningWorker& operator=(const MeaningWorker&) = delete;

    // Any thread. Keep: the text is an idea's, whose vector is worth keeping on disk.
    void ask(const QString& text, bool urgent, bool keep);
    // Ideas' texts, not urgent and kept: one lock and one wake-up for the lot, which matters when
    // a whole jar is asked for at once.
    void askIdeas(const std::vector<QString>& texts);
    // Forgets the kept vectors of every text but those `texts` gives, once those asked before
    // are answered. `texts` runs on the worker.
    void keepOnly(std::function<QSet<QString>()> texts);
    Answers take();
    // Any thread but the worker's. The worker lets its store go, once the step under way (if
    // any) is done, and keeps off it while the token is held; vectors computed meanwhile are not
    // kept. Then it opens the store again, so a file that took the store's name is the one used.
    [[nodiscard]] std::shared_ptr<void> holdStore();

    // Runs up to `steps` steps of waiting work on the calling thread; how many ran.
    int pump(int steps = INT_MAX);

private:
    struct Job {
        QString text;
        bool keep = false;
        bool urgent = false;
        std::function<QSet<QString>()> keepOnly;
    };

    void run();
    bool step(std::unique_lock<std::mutex>& lock);
    void start();
    void embed(std::vector<Job>& batch);
    void handOut(std::vector<Answer> answers, bool keptRead);
    void flushWrites();
    void letModelGo();
    // The store to read or write now: none while it is held; opened again after a hold.
    VectorStore* store();
    void letStoreGo(std::unique_lock<std::mutex>& lock);

    Parts parts_;
    std::mutex mutex_;
    std::condition_variable wakeWorker_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool started_ = false;
    Answers out_;
    bool woken_ = false;
    // Held by holdStore(): the worker keeps no store open while any hold lasts.
    int storeHolds_ = 0;
    bool storeOpen_ = false;
    // Vectors are kept: there is a model and a store to keep them in.
    bool storeWanted_ = false;
    std::condition_variable storeLetGo_;

    // The worker's own; no lock.
    std::unique_ptr<SentenceEmbedding> embedding_;
    // Let go after a while without work; made again for the next text.
    bool modelLetGo_ = false;
    std::unique_ptr<VectorStore> store_;
    QString model_;
    std::vector<VectorStore::Entry> writes_;

    std::thread thread_;
};

} // namespace blumo
