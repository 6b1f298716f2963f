// What the kernel tells of a benchmark's subject and of every process it starts:
// the processes of its tree, the CPU time and context switches of the whole tree
// over a period, and the tree's memory. Benchmark thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace orvane::bench {

// The process and its descendants that live now, the process first.
std::vector<pid_t> process_tree(pid_t root);

// What a process tree used over a period.
struct TreeUse {
    long long cpu_ns = 0;
    long long switches = 0;
    // The threads of the tree's first process, "main thread", "thread 1", ...: CPU ns.
    std::vector<std::pair<std::string, long long>> threads;
};

class CpuCgroup;

// Measures a process tree from the moment it is made: its CPU time, with that of
// every child it starts and waits for, and its context switches.
//
// A shell loop's work is done by children that live a few milliseconds and are gone
// before anyone can look at them in /proc; /proc gives their time to the parent
// only in clock ticks (10 ms, more than a whole dd run costs). So:
//  - CPU: the tree is moved into a cgroup of its own below the benchmark's (cgroup
//    v2's cpu.stat, or the v1 cpuacct hierarchy), which the scheduler charges with
//    every nanosecond that the tree's tasks run, ended ones included: the same
//    account as /proc's schedstat, getrusage and time(1). (The perf task-clock
//    counter, inherited by children, is no substitute: against that account it
//    misses a tenth to a third of a fork-and-exec loop's time.)
//  - context switches: the kernel's context-switch counters (perf_event_open, one
//    per task, inherited by every thread and child started later). A child's last
//    switch, on its way out, is not among them: a dd or sleep of the shell loop
//    counts one switch fewer than /proc would give it.
// Where the kernel refuses either (no cgroup of ours to write to, perf_event_paranoid
// above 2 for a user without CAP_PERFMON), the figure comes from /proc: each task's
// schedstat and switches, the ended children's utime and stime at tick resolution
// and their switches not at all.
class TreeMeter {
public:
    explicit TreeMeter(pid_t root);
    ~TreeMeter();  // the tree goes back to the benchmark's cgroup
    TreeMeter(const TreeMeter&) = delete;
    TreeMeter& operator=(const TreeMeter&) = delete;

    bool cpu_from_cgroup() const;
    bool switches_from_counters() const { return !counters_.empty(); }
    // What the tree used since the meter was made.
    TreeUse read() const;

private:
    pid_t root_;
    std::unique_ptr<CpuCgroup> cgroup_;
    long long cgroup_start_ns_ = 0;
    std::vector<int> counters_;
    struct TaskCount {
        int order = -1;  // 0 for the main thread, then 1, 2, ... for the first process's others
        std::string label;
        long long cpu_ns = 0;
        long long switches = 0;
    };
    static std::map<std::string, TaskCount> proc_counts(pid_t root);
    std::map<std::string, TaskCount> start_;
};

// Memory in KiB, summed over the tree's processes that live at the time; -1 when
// it can not be read.
struct Memory {
    long long rss_kib = -1;
    long long pss_kib = -1;
    long long private_kib = -1;
    long long private_dirty_kib = -1;
};
Memory tree_memory(pid_t root);

}  // namespace orvane::bench
