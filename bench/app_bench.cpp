// What one drive access costs: building the payload alone, and a whole access
// (payload, read-back, rewrite) with and without handing the rewrite to the drive.
// Beside them, as the reference, what the same bytes cost with nothing of Orvane
// around them: a plain write of one keep-awake file's 65,538 bytes to the same
// folder followed by fdatasync, in this process, and dd doing the same as a child.
// Wall time is the Time column; CPU is the whole process's user + system time (the
// access watchdog's thread too), and dd's own is its child_cpu_us counter.
// The files go to a fresh directory under /var/tmp, which is on a real disk where
// /tmp may be memory.
#include "app/access_cycle.h"
#include "app/app_state.h"
#include "app/file_layer.h"
#include "app/random_source.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
BENCHMARK(BM_BuildPayload)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_Access(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    set_durable_rewrites(durable);
    app_state = ApplicationState{};
    seed_random(1);
    for (auto _ : state) perform_access();
    set_durable_rewrites(true);
    state.SetLabel(durable ? "flushed to the drive" : "left in the cache");
}
BENCHMARK(BM_Access)->ArgName("fdatasync")->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The bytes of one keep-awake file, as an access writes them.
std::string keep_awake_file_bytes() {
    seed_random(1);
    build_payload();
    std::string bytes;
    bytes.swap(app_state.payload);
    return bytes + "\r\n";
}

// The reference in this process: the least that rewriting a file and handing it to
// the drive takes, with no stream, no read-back and no payload to build.
void BM_WriteAndSync(benchmark::State& state) {
    const std::string bytes = keep_awake_file_bytes();
    for (auto _ : state) {
        const int fd = open("reference.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            state.SkipWithError("can not open reference.txt");
            break;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        fdatasync(fd);
        close(fd);
    }
    state.SetLabel("reference: write + fdatasync of 65,538 bytes");
}
BENCHMARK(BM_WriteAndSync)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

double children_cpu_seconds() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The reference as a shell would take it: dd started as a child for every write,
// its start and its random source included. Its messages go to /dev/null.
void BM_DdChild(benchmark::State& state) {
    char* const argv[] = {const_cast<char*>("dd"),
                          const_cast<char*>("if=/dev/urandom"),
                          const_cast<char*>("of=reference-dd.txt"),
                          const_cast<char*>("bs=64k"),
                          const_cast<char*>("count=1"),
                          const_cast<char*>("conv=fdatasync"),
                          nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const double child_cpu_before = children_cpu_seconds();
    for (auto _ : state) {
        pid_t child = 0;
        const int failed = posix_spawnp(&child, "dd", &quiet, nullptr, argv, environ);
        if (failed != 0) {
            state.SkipWithError(failed == ENOENT ? "dd is not there" : std::strerror(failed));
            break;
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("dd failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
    state.counters["child_cpu_us"] =
        benchmark::Counter((children_cpu_seconds() - child_cpu_before) * 1e6, benchmark::Counter::kAvgIterations);
    state.SetLabel("reference: dd if=/dev/urandom bs=64k count=1 conv=fdatasync, as a child");
}
BENCHMARK(BM_DdChild)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/var/tmp/orvane-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
        std::fputs("orvane: app_bench can not make its directory under /var/tmp\n", stderr);
        return 1;
    }
    std::printf("keep-awake files and the references in %s\n", dir.c_str());
    std::printf("CPU: user + system time of the whole process; dd's own: child_cpu_us\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
