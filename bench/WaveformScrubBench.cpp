// Redrawing the recording screen's waveform while the user drags across it:
// each frame is one pointer move (a seek) and one full paint of the view at
// its player-bar size. The target is 4 ms a frame. Recordings made here carry
// 36 levels; 2,000 levels stand for the densest waveform a view could get.

#include "ui/recording/ScrubbableWaveformView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace nembit {
namespace {

void BM_ScrubAndRedraw(benchmark::State& state) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.05f, 1.0f);
    std::vector<float> levels(std::size_t(state.range(0)));
    for (float& l : levels) l = level(random);
    double position = 0;
    ScrubbableWaveformView view(levels, 2700, 0, [&](double t) { position = t; });
    view.resize(760, view.sizeHint().height());
    QImage frame(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    int step = 0;
    for (auto _ : state) {
        const double x = double(step++ % 760);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 20), QPointF(x, 20), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    benchmark::DoNotOptimize(position);
}
BENCHMARK(BM_ScrubAndRedraw)->Arg(36)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

// The application lives in main(), so it goes after every widget and before the fonts it holds.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
