#include "platform/pulse/PulseInputState.h"

#include <QElapsedTimer>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <memory>

namespace blumo {

namespace {

// One question in flight: the server's default source, that source's state, and for a stopped
// source whether a stream can be opened on it.
struct Question {
    bool finished = false;
    std::optional<InputState> answer;
    InputState state;
    pa_stream* probe = nullptr;

    void finish(std::optional<InputState> result)
    {
        finished = true;
        answer = result;
    }
};

void onProbe(pa_stream* stream, void* data)
{
    auto& q = *static_cast<Question*>(data);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: q.finish(q.state); return;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        q.state.held = true;
        q.finish(q.state);
        return;
    default: return;
    }
}

// A suspended source may only be resting (the server wakes it for the first stream) or be kept
// stopped for another program, where a stream would wait forever: a stream of our own that must
// fail on suspension tells the two apart.
void probe(pa_context* context, const char* source, Question& q)
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    q.probe = pa_stream_new(context, "blumo input check", &spec, nullptr);
    if (!q.probe) {
        q.finish(std::nullopt);
        return;
    }
    pa_stream_set_state_callback(q.probe, onProbe, &q);
    const auto flags = pa_stream_flags_t(PA_STREAM_FAIL_ON_SUSPEND | PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(q.probe, source, nullptr, flags) < 0) {
        q.state.held = true;
        q.finish(q.state);
    }
}

void onSource(pa_context* context, const pa_source_info* info, int eol, void* data)
{
    auto& q = *static_cast<Question*>(data);
    if (q.finished || q.probe)
        return;
    if (info) {
        q.state.present = info->monitor_of_sink == PA_INVALID_INDEX;
        q.state.muted = info->mute != 0;
        if (q.state.present && !q.state.muted && info->state == PA_SOURCE_SUSPENDED)
            probe(context, info->name, q);
        else
            q.finish(q.state);
        return;
    }
    // The list ended, or the server knows no source of that name: the default input is gone.
    if (eol != 0)
        q.finish(InputState{});
}

void onServer(pa_context* context, const pa_server_info* info, void* data)
{
    auto& q = *static_cast<Question*>(data);
    if (!info) {
        q.finish(std::nullopt);
        return;
    }
    if (!info->default_source_name || !*info->default_source_name) {
        q.finish(InputState{});
        return;
    }
    if (pa_operation* op = pa_context_get_source_info_by_name(context, info->default_source_name, onSource, data))
        pa_operation_unref(op);
    else
        q.finish(std::nullopt);
}

void onState(pa_context* context, void* data)
{
    auto& q = *static_cast<Question*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (pa_operation* op = pa_context_get_server_info(context, onServer, data))
            pa_operation_unref(op);
        else
            q.finish(std::nullopt);
        return;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: q.finish(std::nullopt); return;
    default: return;
    }
}

} // namespace

std::optional<InputState> PulseInputState::defaultInput()
{
    const std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
    if (!loop)
        return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop.get()), "blumo");
    if (!context)
        return std::nullopt;
    Question q;
    pa_context_set_state_callback(context, onState, &q);
    // Never start a sound server of our own: the desktop's is the one that matters.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        q.finish(std::nullopt);
    QElapsedTimer clock;
    clock.start();
    while (!q.finished) {
        const qint64 left = timeoutMs_ - clock.elapsed();
        // Each turn waits at most for what is left of the time allowed.
        if (left <= 0 || pa_mainloop_prepare(loop.get(), int(left * 1000)) < 0 || pa_mainloop_poll(loop.get()) < 0
            || pa_mainloop_dispatch(loop.get()) < 0)
            break;
    }
    if (q.probe) {
        pa_stream_set_state_callback(q.probe, nullptr, nullptr);
        pa_stream_disconnect(q.probe);
        pa_stream_unref(q.probe);
    }
    // A stream that could not even be opened in the time allowed would hold up Qt's for good.
    if (q.probe && !q.finished) {
        q.state.held = true;
        q.answer = q.state;
    }
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    return q.answer;
}

} // namespace blumo
