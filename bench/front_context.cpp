// Cost of one readFrontContext() on X11: the work of every watcher poll and every switch.
#include "context/ContextWatcher.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Desktop.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

void readFrontContext(benchmark::State& state)
{
    blumo::X11Desktop desktop;
    if (!desktop.isConnected()) {
        state.SkipWithError("no X display");
        return;
    }
    blumo::QtScheduler scheduler;
    blumo::ContextWatcher watcher(desktop, desktop, scheduler);
    watcher.readFrontContext(); // the desktop-file index is built once, on the first look
    for (auto _ : state)
        benchmark::DoNotOptimize(watcher.readFrontContext());
}
BENCHMARK(readFrontContext)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
