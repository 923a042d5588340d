// One redraw of the striped progress bar of the code screen's countdown
// (260 x 12 points) into a picture at scale 1 and 2: what each of its 30
// redraws a second costs while the screen sits still. As on the screen, the
// progress moves on by a thirtieth every 30 redraws (a second), so the mean
// holds the redraws that draw a phase and those that find it kept.
#include <benchmark/benchmark.h>

#include "lib/kit/StripedProgressBar.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/GraphicsContext.h"

namespace {

void BM_StripedBarRedraw(benchmark::State& state) {
    const double scale = double(state.range(0));
    auto bar = StripedProgressBar::create({0, 0, 260, 12});
    ui::beginImageContext(bar->bounds().size, false, scale);
    int redraw = 0;
    for (auto _ : state) {
        if (redraw % 30 == 0) bar->setProgress(float(30 - (redraw / 30) % 30) / 30);
        ++redraw;
        ui::currentContext()->clearRect(bar->bounds());
        bar->drawRect(bar->bounds());
    }
    auto picture = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    if (!picture) state.SkipWithError("no picture");
}
BENCHMARK(BM_StripedBarRedraw)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    foundation::RunLoop::setMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
