#pragma once

#include <functional>
#include <memory>

namespace blumo {

// What a scheduler keeps for one delayed or repeating task.
class TaskState {
public:
    virtual ~TaskState() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// A delayed or repeating task. Move-only; letting go of it (or assigning a new task to it)
// cancels the old one, so "cancel and replace by the next task of its kind" is one assignment,
// and a cancelled task never runs.
class Task {
public:
    Task() = default;
    explicit Task(std::unique_ptr<TaskState> state) : state_(std::move(state)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancel(); }

    void cancel()
    {
        if (state_)
            state_->cancel();
        state_.reset();
    }
    bool isActive() const { return state_ && state_->isActive(); }

private:
    std::unique_ptr<TaskState> state_;
};

// Delayed work on the main thread, measured on the continuous clock.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs fn once, seconds from now.
    [[nodiscard]] virtual Task after(double seconds, std::function<void()> fn) = 0;
    // Runs fn every period seconds until the task is cancelled.
    [[nodiscard]] virtual Task every(double period, std::function<void()> fn) = 0;
    // Runs fn on the next turn of the main loop, never inline.
    virtual void post(std::function<void()> fn) = 0;
};

} // namespace blumo
