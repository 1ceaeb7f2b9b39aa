/*
 * Feeds files to the runner one at a time. add puts a job at one end of the deque and next starts
 * the front one if nothing runs; each answer calls next again, so the backlog drains itself.
 */
#include "audio/TranscriptionQueue.h"

namespace blumo {

TranscriptionQueue::TranscriptionQueue(TranscriptionRunner& runner)
    : runner_(runner), self_(std::make_shared<TranscriptionQueue*>(this))
{
}

TranscriptionQueue::~TranscriptionQueue() = default;

void TranscriptionQueue::add(const QString& path, Priority priority, Done done)
{
    // The newest take first: it is the one the user has just said.
    if (priority == Priority::newTake)
        jobs_.push_front({path, std::move(done)});
    else
        jobs_.push_back({path, std::move(done)});
    next();
}

void TranscriptionQueue::next()
{
    if (running_ || jobs_.empty())
        return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    runner_.transcribe(job.path,
                       [weak = std::weak_ptr<TranscriptionQueue*>(self_),
                        done = std::move(job.done)](const TranscriptionRunner::Transcript& transcript) {
                           // Runs while running_ is still true, so a job added from inside done
                           // waits for the next() below. done may also destroy the queue, hence
                           // the lock only afterwards.
                           if (done)
                               done(transcript);
                           if (const auto self = weak.lock()) {
                               (*self)->running_ = false;
                               (*self)->next();
                           }
                       });
}

} // namespace blumo
