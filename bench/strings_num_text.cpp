// num_text_single with both trims against a bare snprintf("% .6E"); the single
// text, the NFF coordinate and vertex-number texts against the rendering-based
// routines they replaced, in nanoseconds a text; and whether the single text
// holds its aim of at most 4 ns a value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

#include "bench/ratio_report.h"
#include "nff/nff_rules.h"
#include "nff/number_texts.h"
#include "strings/num_chars.h"
#include "strings/num_chars_reference.h"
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

// The corners of the jittered torus that bench/batch.sh converts (radii 10
// and 3, shuffled): coordinates below 13 in size with seven digits each.
const std::vector<float>& torus_coordinates()
{
    static const std::vector<float> values = [] {
        std::mt19937 random(43);
        std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
        std::uniform_real_distribution<double> jitter(-0.01, 0.01);
        std::vector<float> v;
        while (v.size() < 4096) {
            double u = angle(random);
            double w = angle(random);
            double r = 3.0 + jitter(random);
            v.push_back(static_cast<float>((10 + r * std::cos(w)) * std::cos(u)));
            v.push_back(static_cast<float>((10 + r * std::cos(w)) * std::sin(u)));
            v.push_back(static_cast<float>(r * std::sin(w)));
        }
        v.resize(4096);
        return v;
    }();
    return values;
}

template <typename Text>
void each_coordinate(benchmark::State& state, const std::vector<float>& values, Text text)
{
    char out[num_chars_room_double];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text(values[i++ & 4095], out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

size_t single_now(float x, char* out)
{
    return num_chars_single(x, out);
}

size_t single_before(float x, char* out)
{
    return num_chars_reference::single_text(x, out);
}

// The coordinate text as the batch converter writes it, and as it was made:
// the rendering-based text trimmed in a scratch buffer and copied.
char* coordinate_now(float x, char* out)
{
    return nff_coordinate_text(x, false, out);
}

char* coordinate_before(float x, char* out)
{
    char text[num_chars_room_single];
    std::string_view t = nff_trimmed(std::string_view(text, num_chars_reference::single_text(x, text)));
    std::memcpy(out, t.data(), t.size());
    return out + t.size();
}

void BM_SingleText(benchmark::State& state, const std::vector<float>& (*values)())
{
    each_coordinate(state, values(), single_now);
}
BENCHMARK_CAPTURE(BM_SingleText, mesh, coordinates);
BENCHMARK_CAPTURE(BM_SingleText, torus, torus_coordinates);

void BM_SingleTextBefore(benchmark::State& state, const std::vector<float>& (*values)())
{
    each_coordinate(state, values(), single_before);
}
BENCHMARK_CAPTURE(BM_SingleTextBefore, mesh, coordinates);
BENCHMARK_CAPTURE(BM_SingleTextBefore, torus, torus_coordinates);

void BM_CoordinateText(benchmark::State& state, const std::vector<float>& (*values)())
{
    each_coordinate(state, values(), coordinate_now);
}
BENCHMARK_CAPTURE(BM_CoordinateText, mesh, coordinates);
BENCHMARK_CAPTURE(BM_CoordinateText, torus, torus_coordinates);

void BM_CoordinateTextBefore(benchmark::State& state, const std::vector<float>& (*values)())
{
    each_coordinate(state, values(), coordinate_before);
}
BENCHMARK_CAPTURE(BM_CoordinateTextBefore, mesh, coordinates);
BENCHMARK_CAPTURE(BM_CoordinateTextBefore, torus, torus_coordinates);

// Vertex numbers of a million-triangle file, 1-based, as the polygon lines
// give them.
template <typename Text>
void each_vertex_number(benchmark::State& state, Text text)
{
    char out[nff_vertex_number_room];
    double number = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text(number, out));
        benchmark::ClobberMemory();
        number = number < 3e6 ? number + 1 : 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// The vertex number's text as it was made: the rendering-based double text
// trimmed in a scratch buffer and copied.
char* vertex_number_before(double number, char* out)
{
    char text[num_chars_room_double];
    std::string_view t = nff_trimmed(std::string_view(text, num_chars_reference::double_text(number, text)));
    std::memcpy(out, t.data(), t.size());
    return out + t.size();
}

void BM_VertexNumberText(benchmark::State& state)
{
    each_vertex_number(state, nff_vertex_number_text);
}
BENCHMARK(BM_VertexNumberText);

void BM_VertexNumberTextBefore(benchmark::State& state)
{
    each_vertex_number(state, vertex_number_before);
}
BENCHMARK(BM_VertexNumberTextBefore);

}   // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios({{"BM_NumTextSingleTrimmed", "BM_SnprintfE6"}}, 1.5);
    reporter.print_ratios({{"BM_SingleText/mesh", "BM_SingleTextBefore/mesh"},
                           {"BM_SingleText/torus", "BM_SingleTextBefore/torus"},
                           {"BM_CoordinateText/mesh", "BM_CoordinateTextBefore/mesh"},
                           {"BM_CoordinateText/torus", "BM_CoordinateTextBefore/torus"},
                           {"BM_VertexNumberText", "BM_VertexNumberTextBefore"}},
                          0.5);
    reporter.print_aims({"BM_SingleText/mesh", "BM_SingleText/torus"}, 4.0, "a value");
    benchmark::Shutdown();
    return 0;
}
