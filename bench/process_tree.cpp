#include "bench/process_tree.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <linux/perf_event.h>
#include <optional>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane::bench {

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text << std::flush;
    return static_cast<bool>(out);
}

// The number after "key:" (or "key ") in a file of "key: value" lines, or -1.
long long field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key, 0) == 0 && line.size() > key.size() && (line[key.size()] == ':' || line[key.size()] == ' '))
            return std::atoll(line.c_str() + key.size() + 1);
    return -1;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    return fields;
}

// The fields of a /proc stat line from the state on (proc(5)'s field 3 is [0]):
// the command name before them may hold spaces and parentheses of its own.
std::vector<std::string> stat_fields(const fs::path& path) {
    const std::string line = read_text(path);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return {};
    return words_of(line.substr(close + 1));
}

bool all_digits(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The process's tasks in the order of their ids, the main thread first.
std::vector<pid_t> task_ids(pid_t pid) {
    std::vector<pid_t> tasks;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string name = task.path().filename().string();
        if (all_digits(name)) tasks.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
    std::sort(tasks.begin(), tasks.end());
    return tasks;
}

int open_switch_counter(pid_t tid) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_CONTEXT_SWITCHES;
    attr.inherit = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

long long read_counter(int fd) {
    std::uint64_t value = 0;
    return read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value) ? static_cast<long long>(value) : 0;
}

// The folder of this process's own cgroup in a hierarchy that accounts CPU time:
// cgroup v2's, or v1's with the cpuacct controller.
struct CgroupPlace {
    fs::path folder;
    bool v2 = false;
};

std::optional<CgroupPlace> own_cgroup(bool v2) {
    // /proc/self/cgroup: "<id>:<controllers>:<path>"; v2 is "0::<path>".
    std::optional<std::string> path;
    std::istringstream groups(read_text("/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (v2 ? controllers == ",," : controllers.find(",cpuacct,") != std::string::npos)
            path = line.substr(second + 1);
    }
    if (!path) return std::nullopt;
    // /proc/self/mountinfo: "<id> <parent> <dev> <root> <mount point> <options> ... -
    // <type> <source> <super options>"; the cgroup's path is below the mount's root.
    std::istringstream mounts(read_text("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        const std::vector<std::string> fields = words_of(line);
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || fields.end() - dash < 4) continue;
        const std::string type = dash[1];
        const std::string options = "," + dash[3] + ",";
        if (v2 ? type != "cgroup2" : type != "cgroup" || options.find(",cpuacct,") == std::string::npos) continue;
        const std::string& root = fields[3];
        if (path->rfind(root, 0) != 0) continue;
        const std::string below = root == "/" ? *path : path->substr(root.size());
        return CgroupPlace{fs::path(fields[4]) / fs::path(below).relative_path(), v2};
    }
    return std::nullopt;
}

}  // namespace

// A cgroup of the benchmark's own below its own, made for one process tree: every
// task in it is charged there with the time it runs, until the cgroup goes.
class CpuCgroup {
public:
    // Made and the tree moved in; nullptr where the kernel does not let us.
    static std::unique_ptr<CpuCgroup> make(pid_t root) {
        static std::atomic<int> made{0};
        for (const bool v2 : {true, false}) {
            const std::optional<CgroupPlace> place = own_cgroup(v2);
            if (!place) continue;
            const fs::path folder =
                place->folder / ("orvane-bench-" + std::to_string(getpid()) + "-" + std::to_string(++made));
            std::error_code error;
            if (!fs::create_directory(folder, error)) continue;
            auto group = std::unique_ptr<CpuCgroup>(new CpuCgroup(folder, place->folder, v2));
            bool moved = true;
            // The first process first: what it starts after that is born inside.
            for (const pid_t pid : process_tree(root))
                moved = write_text(folder / "cgroup.procs", std::to_string(pid)) && moved;
            if (moved && group->cpu_ns() >= 0) return group;
        }
        return nullptr;
    }
    ~CpuCgroup() {
        // A process still in it goes back where it came from: a cgroup with tasks in
        // it can not be removed.
        std::istringstream left(read_text(folder_ / "cgroup.procs"));
        for (std::string pid; left >> pid;) write_text(parent_ / "cgroup.procs", pid);
        std::error_code error;
        fs::remove(folder_, error);
    }
    CpuCgroup(const CpuCgroup&) = delete;
    CpuCgroup& operator=(const CpuCgroup&) = delete;

    // The CPU time charged so far; -1 when it can not be read.
    long long cpu_ns() const {
        if (v2_) {
            const long long usec = field(read_text(folder_ / "cpu.stat"), "usage_usec");
            return usec < 0 ? -1 : usec * 1000;
        }
        const std::string usage = read_text(folder_ / "cpuacct.usage");
        return usage.empty() ? -1 : std::atoll(usage.c_str());
    }

private:
    CpuCgroup(fs::path folder, fs::path parent, bool v2)
        : folder_(std::move(folder)), parent_(std::move(parent)), v2_(v2) {}
    fs::path folder_;
    fs::path parent_;
    bool v2_;
};

std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!all_digits(name)) continue;
        const std::vector<std::string> fields = stat_fields(entry.path() / "stat");
        if (fields.size() > 1)
            children.emplace(static_cast<pid_t>(std::atol(fields[1].c_str())),
                             static_cast<pid_t>(std::atol(name.c_str())));
    }
    std::vector<pid_t> tree;
    if (!fs::exists("/proc/" + std::to_string(root))) return tree;
    std::deque<pid_t> waiting{root};
    while (!waiting.empty()) {
        const pid_t pid = waiting.front();
        waiting.pop_front();
        tree.push_back(pid);
        const auto [first, last] = children.equal_range(pid);
        for (auto child = first; child != last; ++child) waiting.push_back(child->second);
    }
    return tree;
}

TreeMeter::TreeMeter(pid_t root) : root_(root) {
    start_ = proc_counts(root);
    cgroup_ = CpuCgroup::make(root);
    if (cgroup_) cgroup_start_ns_ = cgroup_->cpu_ns();
    // As with the cgroup, the first process's counters first: a child it starts
    // after that is counted through them; one that it started before gets counters
    // of its own. The subjects are measured while they wait and start nothing.
    for (const pid_t pid : process_tree(root)) {
        for (const pid_t tid : task_ids(pid)) {
            const int counter = open_switch_counter(tid);
            if (counter < 0) {
                for (const int made : counters_) close(made);
                counters_.clear();
                return;
            }
            counters_.push_back(counter);
        }
    }
}

TreeMeter::~TreeMeter() {
    for (const int counter : counters_) close(counter);
}

bool TreeMeter::cpu_from_cgroup() const { return cgroup_ != nullptr; }

std::map<std::string, TreeMeter::TaskCount> TreeMeter::proc_counts(pid_t root) {
    static const long long tick_ns = 1'000'000'000LL / sysconf(_SC_CLK_TCK);
    std::map<std::string, TaskCount> counts;
    for (const pid_t pid : process_tree(root)) {
        const std::string proc = "/proc/" + std::to_string(pid);
        int other_threads = 0;
        for (const pid_t tid : task_ids(pid)) {
            const std::string task = proc + "/task/" + std::to_string(tid);
            TaskCount count;
            if (pid == root) {
                count.order = tid == root ? 0 : ++other_threads;
                count.label = count.order == 0 ? "main thread" : "thread " + std::to_string(count.order);
            }
            count.cpu_ns = std::atoll(read_text(task + "/schedstat").c_str());
            const std::string status = read_text(task + "/status");
            count.switches = field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
            counts["task " + std::to_string(tid)] = count;
        }
        // The ended children that it has waited for: cutime + cstime, fields 16 and 17.
        const std::vector<std::string> fields = stat_fields(proc + "/stat");
        if (fields.size() > 14) {
            TaskCount children;
            children.cpu_ns = (std::atoll(fields[13].c_str()) + std::atoll(fields[14].c_str())) * tick_ns;
            counts["children of " + std::to_string(pid)] = children;
        }
    }
    return counts;
}

TreeUse TreeMeter::read() const {
    TreeUse use;
    std::vector<std::pair<int, std::pair<std::string, long long>>> threads;
    for (const auto& [key, now] : proc_counts(root_)) {
        const auto start = start_.find(key);
        const long long cpu = now.cpu_ns - (start != start_.end() ? start->second.cpu_ns : 0);
        use.cpu_ns += cpu;
        use.switches += now.switches - (start != start_.end() ? start->second.switches : 0);
        if (now.order >= 0) threads.push_back({now.order, {now.label, cpu}});
    }
    std::sort(threads.begin(), threads.end());
    for (const auto& [order, thread] : threads) use.threads.push_back(thread);
    if (cgroup_) use.cpu_ns = cgroup_->cpu_ns() - cgroup_start_ns_;
    if (switches_from_counters()) {
        use.switches = 0;
        for (const int counter : counters_) use.switches += read_counter(counter);
    }
    return use;
}

Memory tree_memory(pid_t root) {
    Memory total;
    for (const pid_t pid : process_tree(root)) {
        const std::string proc = "/proc/" + std::to_string(pid);
        const long long rss = field(read_text(proc + "/status"), "VmRSS");
        const std::string rollup = read_text(proc + "/smaps_rollup");
        const long long pss = field(rollup, "Pss");
        const long long clean = field(rollup, "Private_Clean");
        const long long dirty = field(rollup, "Private_Dirty");
        // Gone while it was read, or not ours to read: left out.
        if (rss < 0 || pss < 0 || clean < 0 || dirty < 0) continue;
        if (total.rss_kib < 0) total = Memory{0, 0, 0, 0};
        total.rss_kib += rss;
        total.pss_kib += pss;
        total.private_kib += clean + dirty;
        total.private_dirty_kib += dirty;
    }
    return total;
}

}  // namespace orvane::bench
