#include "context/MeaningIndex.h"

#include <QMetaObject>
#include <QTimer>

namespace blumo {

MeaningIndex::MeaningIndex(MeaningWorker::Parts parts, MeaningWorker::Running running, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), running_(running)
{
    if (running == MeaningWorker::Running::onItsOwnThread)
        parts_.wake = [this] { QMetaObject::invokeMethod(this, &MeaningIndex::receive, Qt::QueuedConnection); };
    else
        parts_.wake = nullptr;
    matcher::askFrom(this);
}

void MeaningIndex::start()
{
    if (!worker_)
        worker_ = std::make_unique<MeaningWorker>(std::move(parts_), running_);
}

MeaningIndex::~MeaningIndex()
{
    // The worker stops before the matcher forgets where to ask.
    worker_.reset();
    matcher::askFrom(nullptr);
}

void MeaningIndex::prepare(const QList<MacIdea>& ideas)
{
    jar_ = ideas;
    total_ = ideas.size();
    matcher::prepare(ideas);
    sendAsked();
    warmSoon();
    // The kept vectors of ideas gone since the last start may be forgotten once the jar has
    // been seen whole.
    if (isSettled())
        trimDisk();
    emit progressed();
}

qsizetype MeaningIndex::ideasReady() const
{
    return std::max<qsizetype>(0, total_ - waitingIdeas_.size());
}

bool MeaningIndex::isSettled() const
{
    return keptRead_ && matcher::waiting() == 0;
}

void MeaningIndex::ask(const QString& text, bool urgent)
{
    if (!urgent)
        waitingIdeas_.insert(text);
    if (!keptRead_) {
        held_.emplace_back(text, urgent);
        return;
    }
    // Window titles come and go; ideas stay, and so do their vectors. A context's text goes at
    // once; ideas' texts go together, since a jar asks for thousands in a row.
    if (urgent) {
        worker_->ask(text, true, false);
        return;
    }
    if (unsent_.empty() && running_ == MeaningWorker::Running::onItsOwnThread)
        QMetaObject::invokeMethod(this, &MeaningIndex::sendAsked, Qt::QueuedConnection);
    unsent_.push_back(text);
}

void MeaningIndex::sendAsked()
{
    if (worker_)
        worker_->askIdeas(std::exchange(unsent_, {}));
}

void MeaningIndex::receive()
{
    if (!worker_)
        return;
    const bool wasSettled = isSettled();
    MeaningWorker::Answers answers = worker_->take();
    for (MeaningWorker::Answer& a : answers.answers) {
        matcher::deliver(a.text, a.vector);
        waitingIdeas_.remove(a.text);
    }
    if (answers.keptRead && !keptRead_) {
        keptRead_ = true;
        for (const auto& [text, urgent] : std::exchange(held_, {})) {
            if (!matcher::isWaiting(text))
                waitingIdeas_.remove(text);
            else if (urgent)
                worker_->ask(text, true, false);
            else
                unsent_.push_back(text);
        }
        sendAsked();
    }
    if (answers.answers.empty() && !answers.keptRead)
        return;
    emit progressed();
    if (isSettled() && !wasSettled) {
        if (!jar_.isEmpty())
            trimDisk();
        emit settled();
    }
}

void MeaningIndex::warmSoon()
{
    // About five milliseconds of the main thread each: the creature and the keys stay lively.
    constexpr qsizetype kIdeasPerTurn = 500;
    if (warming_ || running_ != MeaningWorker::Running::onItsOwnThread)
        return;
    warming_ = true;
    QTimer::singleShot(0, this, [this] {
        warming_ = false;
        if (matcher::warm(kIdeasPerTurn))
            warmSoon();
    });
}

void MeaningIndex::trimDisk()
{
    if (diskTrimmed_)
        return;
    diskTrimmed_ = true;
    worker_->keepOnly([ideas = jar_] {
        QSet<QString> texts;
        texts.reserve(ideas.size());
        for (const MacIdea& idea : ideas)
            texts.insert(matcher::embeddedText(matcher::ideaText(idea)));
        return texts;
    });
}

int MeaningIndex::pump(int steps)
{
    if (!worker_)
        return 0;
    sendAsked();
    const int ran = worker_->pump(steps);
    receive();
    return ran;
}

} // namespace blumo
