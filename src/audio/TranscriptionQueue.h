#pragma once

#include "audio/TranscriptionRunner.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace blumo {

// Every transcription of the program, one at a time: the recognizer can do only one anyway,
// and a queue of ours decides the order. A new take goes ahead of everything waiting, so that
// the words the user waits for come in seconds even behind a backlog of retries; retries keep
// the order they were asked in. Main thread only.
class TranscriptionQueue {
public:
    enum class Priority { newTake, retry };
    using Done = std::function<void(const TranscriptionRunner::Transcript&)>;

    explicit TranscriptionQueue(TranscriptionRunner& runner);
    ~TranscriptionQueue();
    TranscriptionQueue(const TranscriptionQueue&) = delete;
    TranscriptionQueue& operator=(const TranscriptionQueue&) = delete;

    // done runs on the main thread once the file's turn has come and gone.
    void add(const QString& path, Priority priority, Done done);
    // Files waiting, the one being transcribed not counted.
    size_t waiting() const { return jobs_.size(); }
    bool busy() const { return running_; }

private:
    struct Job {
        QString path;
        Done done;
    };
    void next();

    TranscriptionRunner& runner_;
    std::deque<Job> jobs_;
    bool running_ = false;
    // The runner's answers hold this weakly: a queue gone takes no more turns.
    std::shared_ptr<TranscriptionQueue*> self_;
};

} // namespace blumo
