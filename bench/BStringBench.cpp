// Ordered insertion into an array and 16-bit formatting: the two hot paths of the tables
// and of the log and progress lines.
#include <benchmark/benchmark.h>

#include "BArray.h"
#include "BString.h"

static void OrderedInsertion(benchmark::State& state)
{
    for (auto _ : state) {
        CArray a(0, 4);
        uint32_t key = 1;
        for (int64_t i = 0; i < state.range(0); i++) {
            key = key * 1103515245u + 12345u;
            int32_t k = (int32_t)(key >> 1);
            a.InsertElementInOrder(&k);
        }
        benchmark::DoNotOptimize(a.GetSize());
    }
}
BENCHMARK(OrderedInsertion)->Arg(1000)->Arg(10000);

static void FormatLine(benchmark::State& state)
{
    uint16_t out[512];
    const auto fmt = BXLit(u"error %d at %s:%d");
    for (auto _ : state) {
        Bprint(out, fmt.get(), 32002, "BEngine", 426);
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(FormatLine);
