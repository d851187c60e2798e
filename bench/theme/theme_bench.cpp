#include <benchmark/benchmark.h>

#include "kit/theme/color_scheme.h"
#include "kit/theme/hct.h"

namespace {

using vl::kit::theme::ColorScheme;
using vl::kit::theme::Hct;

void BM_SchemeFromSeed(benchmark::State& state) {
    const bool dark = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorScheme::fromSeed(0xFF0EA5E9, dark));
}
BENCHMARK(BM_SchemeFromSeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A colour far outside sRGB: chroma is cut back until it fits, the slowest path of the solver.
void BM_SolveOutOfGamut(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Hct::solveToArgb(282.0, 120.0, 55.0));
}
BENCHMARK(BM_SolveOutOfGamut)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
