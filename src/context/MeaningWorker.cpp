#include "context/MeaningWorker.h"

#include <chrono>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace blumo {

namespace {

// Vectors read back from disk reach the main thread in batches this big: each batch is a short
// piece of work there, and a whole jar is only a few of them.
constexpr std::size_t kReadBatch = 512;
// Texts embedded together: the model's weights stream by once for all of them, which is most of
// the cost of a short text. A context's text, which a ranking waits on, goes with other urgent
// ones only.
constexpr std::size_t kEmbedBatch = 16;
// Vectors computed are written in one transaction per this many, or when the queue runs dry.
constexpr std::size_t kWriteBatch = 64;
// Below the companion's own work and the user's: meaning can wait, a frame cannot.
constexpr int kNiceness = 10;
// The model's weights are tens of megabytes that a resting companion does not need: after this
// long without work they are let go, and read again with the next text (a fraction of a second
// of this thread's time).
constexpr auto kIdleBeforeLettingGo = std::chrono::seconds(30);

} // namespace

MeaningWorker::MeaningWorker(Parts parts, Running running) : parts_(std::move(parts))
{
    if (running == Running::onItsOwnThread)
        thread_ = std::thread([this] { run(); });
}

MeaningWorker::~MeaningWorker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeWorker_.notify_all();
    if (thread_.joinable())
        thread_.join();
    else
        flushWrites();
}

void MeaningWorker::ask(const QString& text, bool urgent, bool keep)
{
    {
        std::lock_guard lock(mutex_);
        if (urgent)
            jobs_.push_front({text, keep, true, {}});
        else
            jobs_.push_back({text, keep, false, {}});
    }
    wakeWorker_.notify_one();
}

void MeaningWorker::askIdeas(const std::vector<QString>& texts)
{
    if (texts.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        for (const QString& text : texts)
            jobs_.push_back({text, true, false, {}});
    }
    wakeWorker_.notify_one();
}

void MeaningWorker::keepOnly(std::function<QSet<QString>()> texts)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({QString(), false, false, std::move(texts)});
    }
    wakeWorker_.notify_one();
}

std::shared_ptr<void> MeaningWorker::holdStore()
{
    std::unique_lock lock(mutex_);
    ++storeHolds_;
    if (thread_.joinable()) {
        wakeWorker_.notify_all();
        storeLetGo_.wait(lock, [this] { return !storeOpen_; });
    } else {
        // Pumped on the caller's thread: nothing runs meanwhile.
        letStoreGo(lock);
    }
    return std::shared_ptr<void>(nullptr, [this](void*) {
        {
            std::lock_guard released(mutex_);
            --storeHolds_;
        }
        wakeWorker_.notify_all();
    });
}

void MeaningWorker::letStoreGo(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    store_.reset();
    lock.lock();
    storeOpen_ = false;
    storeLetGo_.notify_all();
}

VectorStore* MeaningWorker::store()
{
    if (store_)
        return store_.get();
    {
        std::lock_guard lock(mutex_);
        if (!storeWanted_ || storeHolds_ > 0)
            return nullptr;
        storeOpen_ = true;
    }
    store_ = parts_.store();
    if (!store_) {
        // It said why; vectors are computed at every start instead of trying at every write.
        std::lock_guard lock(mutex_);
        storeOpen_ = false;
        storeWanted_ = false;
    }
    return store_.get();
}

MeaningWorker::Answers MeaningWorker::take()
{
    std::lock_guard lock(mutex_);
    Answers answers = std::move(out_);
    out_ = {};
    woken_ = false;
    return answers;
}

int MeaningWorker::pump(int steps)
{
    std::unique_lock lock(mutex_);
    int ran = 0;
    while (ran < steps && !stopping_ && step(lock))
        ++ran;
    return ran;
}

void MeaningWorker::run()
{
#ifdef __linux__
    // On Linux each thread has its own niceness; this lowers the worker's alone.
    if (parts_.lowPriority)
        setpriority(PRIO_PROCESS, id_t(gettid()), kNiceness);
#endif
    std::unique_lock lock(mutex_);
    const auto hasWork = [this] { return stopping_ || !started_ || !jobs_.empty() || (storeHolds_ > 0 && storeOpen_); };
    for (;;) {
        if (embedding_ && !wakeWorker_.wait_for(lock, kIdleBeforeLettingGo, hasWork)) {
            lock.unlock();
            letModelGo();
            lock.lock();
            continue;
        }
        wakeWorker_.wait(lock, hasWork);
        if (stopping_)
            break;
        if (storeHolds_ > 0 && storeOpen_)
            letStoreGo(lock);
        else
            step(lock);
    }
    lock.unlock();
    flushWrites();
}

bool MeaningWorker::step(std::unique_lock<std::mutex>& lock)
{
    if (!started_) {
        started_ = true;
        lock.unlock();
        start();
        lock.lock();
        return true;
    }
    if (jobs_.empty())
        return false;
    std::vector<Job> batch;
    batch.push_back(std::move(jobs_.front()));
    jobs_.pop_front();
    while (!batch.front().keepOnly && batch.size() < kEmbedBatch && !jobs_.empty() && !jobs_.front().keepOnly
           && jobs_.front().urgent == batch.front().urgent) {
        batch.push_back(std::move(jobs_.front()));
        jobs_.pop_front();
    }
    lock.unlock();
    if (batch.front().keepOnly) {
        flushWrites();
        if (VectorStore* kept = store())
            kept->keepOnly(model_, batch.front().keepOnly());
    } else {
        embed(batch);
    }
    lock.lock();
    if (jobs_.empty() || writes_.size() >= kWriteBatch) {
        lock.unlock();
        flushWrites();
        lock.lock();
    }
    return true;
}

void MeaningWorker::letModelGo()
{
    flushWrites();
    embedding_.reset();
    modelLetGo_ = true;
#ifdef __GLIBC__
    // The weights were one block; give its pages back rather than keep them for the next one.
    malloc_trim(0);
#endif
}

void MeaningWorker::embed(std::vector<Job>& batch)
{
    if (modelLetGo_) {
        modelLetGo_ = false;
        embedding_ = parts_.embedding();
    }
    QList<QString> texts;
    for (const Job& job : batch)
        texts.append(job.text);
    std::vector<std::optional<MeaningVector>> vectors =
        embedding_ ? embedding_->vectors(texts) : std::vector<std::optional<MeaningVector>>(batch.size());
    std::vector<Answer> answers;
    for (std::size_t k = 0; k < batch.size(); ++k) {
        if (vectors[k] && batch[k].keep && storeWanted_)
            writes_.emplace_back(batch[k].text, *vectors[k]);
        answers.push_back({std::move(batch[k].text), std::move(vectors[k])});
    }
    handOut(std::move(answers), false);
}

void MeaningWorker::start()
{
    embedding_ = parts_.embedding ? parts_.embedding() : nullptr;
    model_ = embedding_ ? embedding_->identity() : QString();
    {
        std::lock_guard lock(mutex_);
        storeWanted_ = !model_.isEmpty() && parts_.store;
    }
    std::vector<Answer> batch;
    if (VectorStore* kept = store())
        kept->forEach(model_, [&](QString text, std::vector<double> values) {
            batch.push_back({std::move(text), MeaningVector(std::move(values))});
            if (batch.size() >= kReadBatch)
                handOut(std::exchange(batch, {}), false);
        });
    handOut(std::move(batch), true);
}

void MeaningWorker::handOut(std::vector<Answer> answers, bool keptRead)
{
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (out_.answers.empty())
            out_.answers = std::move(answers);
        else
            std::move(answers.begin(), answers.end(), std::back_inserter(out_.answers));
        out_.keptRead = out_.keptRead || keptRead;
        if (!woken_) {
            woken_ = true;
            wake = parts_.wake;
        }
    }
    if (wake)
        wake();
}

void MeaningWorker::flushWrites()
{
    if (writes_.empty())
        return;
    if (VectorStore* kept = store())
        kept->put(model_, writes_);
    else if (storeWanted_)
        return; // held for a moment: written once the store is open again
    writes_.clear();
}

} // namespace blumo
