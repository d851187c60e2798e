// Decoding speed of the method codec. The map case grows to the 160,000 short keys of a 1 MB message;
// the reported complexity should stay near n log n.
#include "velmora/codec/codec.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vl::codec;

namespace {

// Measures decoding alone: each benchmark encodes its input once before the timed loop and then
// decodes the same bytes on every iteration. DecodeMap takes its key count from the benchmark's
// argument and reports it as the complexity input, while DecodeTree decodes a fixed list of 1,000
// small maps with mixed values.
std::vector<uint8_t> mapMessage(int64_t keys) {
    EncodableMap map;
    for (int64_t i = 0; i < keys; ++i)
        map.set(std::to_string(i), static_cast<int32_t>(i));
    return encodeMethodCall({"update", EncodableValue(std::move(map))});
}

void DecodeMap(benchmark::State& state) {
    const std::vector<uint8_t> bytes = mapMessage(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeMethodCall(bytes.data(), bytes.size()));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
// Runs with 1024, 4096, 16384, 65536 and 160000 keys: powers of four, then the upper bound itself,
// which is not one.
BENCHMARK(DecodeMap)->RangeMultiplier(4)->Range(1 << 10, 160000)->Unit(benchmark::kMillisecond)->Complexity();

void DecodeTree(benchmark::State& state) {
    EncodableList rows;
    for (int32_t i = 0; i < 1000; ++i)
        rows.emplace_back(EncodableMap{
            {"id", i}, {"name", "row " + std::to_string(i)}, {"ratio", i / 7.0}, {"tags", EncodableList{"a", "b"}}});
    const std::vector<uint8_t> bytes = encode(EncodableValue(std::move(rows)));
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(DecodeTree)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
