// The text of a single as the converter writes it (num_text_single and both
// trims) against a bare snprintf("% .6E") of the same values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/ratio_report.h"
#include "strings/num_text.h"
#include "strings/string_ops.h"
#include "strings/string_store.h"

namespace {

// Vertex coordinates of a typical mesh: a few hundred units either way, a
// few digits after the point, some whole.
const std::vector<float>& coordinates()
{
    static const std::vector<float> values = [] {
        std::mt19937 random(42);
        std::uniform_real_distribution<float> spread(-500.0f, 500.0f);
        std::vector<float> v(4096);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = i % 8 == 0 ? static_cast<float>(static_cast<int>(spread(random))) : spread(random);
        return v;
    }();
    return values;
}

void BM_NumTextSingleTrimmed(benchmark::State& state)
{
    string_store_init();
    string_store_startup();
    uint32_t mark = temp_mark();
    const std::vector<float>& values = coordinates();
    size_t i = 0;
    for (auto _ : state) {
        StringDesc* text = string_rtrim(string_ltrim(num_text_single(values[i++ & 4095])));
        benchmark::DoNotOptimize(text->chars);
        temp_release_to(mark, 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumTextSingleTrimmed);

void BM_SnprintfE6(benchmark::State& state)
{
    const std::vector<float>& values = coordinates();
    char text[32];
    size_t i = 0;
    for (auto _ : state) {
        std::snprintf(text, sizeof text, "% .6E", static_cast<double>(values[i++ & 4095]));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfE6);

void BM_NumTextDouble(benchmark::State& state)
{
    string_store_init();
    string_store_startup();
    uint32_t mark = temp_mark();
    const std::vector<float>& values = coordinates();
    size_t i = 0;
    for (auto _ : state) {
        StringDesc* text = num_text_double(values[i++ & 4095] / 3.0);
        benchmark::DoNotOptimize(text->chars);
        temp_release_to(mark, 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumTextDouble);

}   // namespace

int main(int argc, char** argv)
{
    return run_with_ratios(argc, argv, {{"BM_NumTextSingleTrimmed", "BM_SnprintfE6"}}, 1.5);
}
