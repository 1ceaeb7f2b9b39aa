// Cost of one frame of the big blumo: the 170 x 170 panel, margin 0.22, every layer (glow on),
// kneading at full level. Each iteration draws a different moment so nothing is reused by luck.
#include "creature/CreatureDrawing.h"
#include "creature/Outline.h"

#include <benchmark/benchmark.h>

namespace {

using namespace blumo;

const CreatureLook bigBlumo{Tone::cherry, true, false, 0.22};

// The side of the panel in device pixels: 170 on a 1x screen, 340 on a 2x one.
void bigFrame(benchmark::State& state)
{
    const int side = int(state.range(0));
    QImage image(QSize(side, side), QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        drawCreature(image, bigBlumo, frameParams(Motion::knead, 0, t, 1.0, false));
        benchmark::DoNotOptimize(image.constBits());
        t += 1.0 / 60;
    }
}
BENCHMARK(bigFrame)->Arg(170)->Arg(340)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The arithmetic alone: what a tick costs when the view decides nothing visible changed.
void outlineOnly(benchmark::State& state)
{
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(viewOutline(frameParams(Motion::knead, 0, t, 1.0, false), bigBlumo, QSizeF(170, 170)));
        t += 1.0 / 60;
    }
}
BENCHMARK(outlineOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
