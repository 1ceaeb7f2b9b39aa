// The animated blumo on a real display (run it under the test desktop's Xvfb): how many frames a
// resting blumo actually paints, overall and in the still part of its 10 s breath, and the CPU
// it costs. Usage: bench_creature_view_cpu [SECONDS=60]
#include "platform/qt/QtClock.h"
#include "platform/qt/QtScheduler.h"
#include "views/SquishyView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class PaintLog : public QObject {
public:
    explicit PaintLog(const blumo::Clock& clock) : clock_(clock) {}
    std::vector<double> times;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            times.push_back(clock_.monotonic());
        return false;
    }

private:
    const blumo::Clock& clock_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;

    blumo::QtClock clock;
    blumo::QtScheduler scheduler;
    blumo::SquishyView view(clock, scheduler);
    PaintLog log(clock);
    view.installEventFilter(&log);
    view.setAttribute(Qt::WA_TranslucentBackground);
    view.resize(170, 170);
    const double start = clock.monotonic();
    view.setMotion(blumo::Motion::rest, start);
    view.show();

    const double cpuBefore = cpuSeconds();
    QTimer::singleShot(int(seconds * 1000), &app, &QApplication::quit);
    app.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = clock.monotonic() - start;

    // The still part of each breath: the half second before its swell and the end of its release.
    int still = 0;
    double stillSpan = 0;
    for (double t : log.times) {
        const double inCycle = std::fmod(t - start, 10.0);
        if (inCycle < 0.5 || inCycle >= 7.0)
            ++still;
    }
    for (double c = 0; c < wall; c += 10.0)
        stillSpan += std::min(0.5, wall - c) + std::max(0.0, std::min(10.0, wall - c) - 7.0);

    std::printf("resting blumo, 170 x 170, %.1f s on %s\n", wall, qPrintable(QGuiApplication::platformName()));
    std::printf("  frames painted: %zu (%.1f a second; a 60 Hz clock ticks %.0f times)\n", log.times.size(),
                double(log.times.size()) / wall, wall * 60);
    std::printf("  still part of the breath (0-0.5 s and 7-10 s): %.1f frames a second\n", still / stillSpan);
    std::printf("  CPU: %.2f s, %.2f %% of one core\n", cpu, 100 * cpu / wall);
    return 0;
}
