// The statement cycle of the string store: temporaries made and released back
// to the statement's mark, with the system allocations counted on the way.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>

#include "strings/string_ops.h"
#include "strings/string_store.h"

// Every malloc, calloc and realloc of the process passes through here and is counted.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
namespace {
size_t system_allocations = 0;
}
extern "C" void* malloc(size_t size)
{
    ++system_allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    ++system_allocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size)
{
    ++system_allocations;
    return __libc_realloc(block, size);
}

namespace {

// A fresh store; the count of its own allocations shows that the counting works.
void fresh_store(benchmark::State& state)
{
    size_t before = system_allocations;
    string_store_init();
    string_store_startup();
    state.counters["store_setup_allocations"] = static_cast<double>(system_allocations - before);
}

// One temporary made and released per iteration.
void BM_TempMakeAndRelease(benchmark::State& state)
{
    fresh_store(state);
    uint32_t mark = temp_mark();
    size_t allocations = system_allocations;
    for (auto _ : state) {
        StringDesc* d = string_new(14, true);
        benchmark::DoNotOptimize(d);
        temp_release_to(mark, 0);
    }
    state.counters["system_allocations"] = static_cast<double>(system_allocations - allocations);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TempMakeAndRelease);

// A statement of the converter: six temporaries (a number text, its trims, a
// literal, a join) released together at the statement's end.
void BM_StatementOfSixTemporaries(benchmark::State& state)
{
    fresh_store(state);
    uint32_t mark = temp_mark();
    size_t allocations = system_allocations;
    for (auto _ : state) {
        StringDesc* number = string_new(16, true);
        StringDesc* other = string_new(16, true);
        StringDesc* literal = string_from_cstr(" ");
        StringDesc* joined = string_concat(number, literal);
        benchmark::DoNotOptimize(string_concat(joined, other));
        benchmark::DoNotOptimize(string_new(3, true));
        temp_release_to(mark, 0);
    }
    state.counters["system_allocations"] = static_cast<double>(system_allocations - allocations);
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_StatementOfSixTemporaries);

// A temporary handed over to a variable, then the statement's release.
void BM_AssignTemporaryToVariable(benchmark::State& state)
{
    fresh_store(state);
    uint32_t mark = temp_mark();
    StringDesc* variable = string_new(0, false);
    size_t allocations = system_allocations;
    for (auto _ : state) {
        string_assign(variable, string_new(20, true));
        temp_release_to(mark, 0);
    }
    state.counters["system_allocations"] = static_cast<double>(system_allocations - allocations);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AssignTemporaryToVariable);

}   // namespace

BENCHMARK_MAIN();
