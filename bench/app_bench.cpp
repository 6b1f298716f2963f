// What one drive access costs: building the payload alone, and a whole access
// (payload, read-back, rewrite) with and without handing the rewrite to the drive.
// The files go to a fresh directory under /var/tmp, which is on a real disk where
// /tmp may be memory.
#include "app/access_cycle.h"
#include "app/app_state.h"
#include "app/file_layer.h"
#include "app/random_source.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace orvane;

namespace {

void BM_BuildPayload(benchmark::State& state) {
    seed_random(1);
    for (auto _ : state) {
        build_payload();
        benchmark::DoNotOptimize(app_state.payload.data());
        std::string().swap(app_state.payload);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(payload_size));
}
BENCHMARK(BM_BuildPayload);

void BM_Access(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    set_durable_rewrites(durable);
    app_state = ApplicationState{};
    seed_random(1);
    for (auto _ : state) perform_access();
    set_durable_rewrites(true);
    state.SetLabel(durable ? "flushed to the drive" : "left in the cache");
}
BENCHMARK(BM_Access)->ArgName("fdatasync")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/var/tmp/orvane-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
        std::fputs("orvane: app_bench can not make its directory under /var/tmp\n", stderr);
        return 1;
    }
    std::printf("keep-awake files in %s\n", dir.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
