// Composition cost: a full 80 x 25 frame against an incremental frame in which
// one cell changed, measured in the same run. The incremental frame copies the
// previous picture and draws one cell, so it should cost well under a tenth.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratio_report.h"
#include "console/surface.h"
#include "core/flags.h"
#include "display/composition.h"
#include "display/display.h"
#include "display/frame_slots.h"

namespace {

DisplaySnapshot text_page()
{
    for (int font : {8, 14, 16}) {
        font_width[font] = 8;
        font_height[font] = font;
    }
    glyph_tables_load();
    display_reset();
    frame_counter = 0;
    DisplaySnapshot page;
    page.width = 80;
    page.height = 25;
    page.font = 16;
    page.has_palette = true;
    const uint32_t colours[16] = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
                                  0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                  0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
    for (int i = 0; i < 16; ++i)
        page.palette[i] = colours[i];
    page.cells.resize(80 * 25 * 2);
    const std::string text = "STL to Neutral (NFF) Polygon Utility - composing a full page of text. ";
    for (size_t i = 0; i < 80 * 25; ++i) {
        page.cells[i * 2] = static_cast<uint8_t>(text[i % text.size()]);
        page.cells[i * 2 + 1] = 7;
    }
    page.cursor_visible = 1;
    page.cursor_col = 3;
    page.cursor_row = 11;
    return page;
}

void full_frame(benchmark::State& state)
{
    DisplaySnapshot page = text_page();
    for (auto _ : state) {
        frame_cache_valid = 0;   // as after a screen change: every cell is drawn
        compose_from_snapshot(&page);
        benchmark::DoNotOptimize(frame_take_newest());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 80 * 25);
}
BENCHMARK(full_frame);

void one_cell_changed(benchmark::State& state)
{
    DisplaySnapshot page = text_page();
    compose_from_snapshot(&page);
    frame_take_newest();
    uint8_t letter = 'A';
    for (auto _ : state) {
        page.cells[(10 * 80 + 40) * 2] = letter;
        letter = letter == 'Z' ? 'A' : static_cast<uint8_t>(letter + 1);
        compose_from_snapshot(&page);
        benchmark::DoNotOptimize(frame_take_newest());
    }
}
BENCHMARK(one_cell_changed);

}   // namespace

int main(int argc, char** argv)
{
    return run_with_ratios(argc, argv, {{"one_cell_changed", "full_frame"}}, 0.1);
}
