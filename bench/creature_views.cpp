// Paint time of a grid of 100 little blumos (the jar's grid and journal): the first paint draws
// each one, later paints reuse what each drew. Offscreen unless QT_QPA_PLATFORM says otherwise.
#include "views/LittleBlumo.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>

#include <memory>

namespace {

using namespace blumo;

// The returned widget owns everything: the layout is its child, and adding each blumo to the
// layout makes the blumo its child too.
std::unique_ptr<QWidget> grid(QSize cell)
{
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QGridLayout(widget.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (int i = 0; i < 100; ++i) {
        auto* little = new LittleBlumo(allTones[size_t(i) % allTones.size()]);
        little->setFixedSize(cell);
        layout->addWidget(little, i / 10, i % 10);
    }
    // The widget is never shown, so it has to be given its size here. Ten 64 x 58 cells each way
    // with gaps of 4 make 676 x 616, and the image is made to match.
    widget->resize(widget->sizeHint());
    return widget;
}

// Clears the image first, since the blumos are drawn over what is there; DrawChildren alone leaves
// out the grid's own background.
void paint(QWidget& widget, QImage& into)
{
    into.fill(Qt::transparent);
    widget.render(&into, QPoint(), QRegion(), QWidget::DrawChildren);
}

void gridFirstPaint(benchmark::State& state)
{
    const QSize cell(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        // A new grid for each iteration, built off the clock, so that no blumo has drawn before.
        state.PauseTiming();
        std::unique_ptr<QWidget> widget = grid(cell);
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        state.ResumeTiming();
        paint(*widget, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(gridFirstPaint)->Args({64, 58})->Args({30, 27})->Unit(benchmark::kMillisecond);

void gridRepaint(benchmark::State& state)
{
    const QSize cell(int(state.range(0)), int(state.range(1)));
    std::unique_ptr<QWidget> widget = grid(cell);
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // This paint, outside the loop, is the first one; the loop then measures only repeats.
    paint(*widget, image);
    for (auto _ : state) {
        paint(*widget, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(gridRepaint)->Args({64, 58})->Args({30, 27})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform when it is constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
