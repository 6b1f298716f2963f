// What /proc tells about other processes: their signal handlers, memory,
// descriptors, threads, program files and command lines. Test thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::test {

// Whether process pid has a handler installed for signal_number.
bool catches_signal(pid_t pid, int signal_number);
// Waits, without polling delay, until process pid has ended (it stays unreaped).
bool wait_until_ended(pid_t pid, std::chrono::milliseconds timeout);
// VmRSS in KiB, the number of open descriptors and the number of threads of a
// running process (-1 once it has gone).
long resident_kib(pid_t pid);
int open_descriptors(pid_t pid);
int thread_count(pid_t pid);
// The state letter of each thread of process pid, as /proc tells it ("SSD": two
// sleeping, one in an uninterruptible wait); empty once it has gone.
std::string thread_states(pid_t pid);
// Process ids whose /proc/<pid>/<link> (exe, root, cwd) leads to target.
std::vector<pid_t> processes_whose(const char* link, const std::filesystem::path& target);
// Process ids whose program file is exe. (A running orvane can not be told by its
// working folder: it leaves its folder once started.)
std::vector<pid_t> processes_running(const std::filesystem::path& exe);
// True while any process has text in its command line.
bool any_process_mentions(const std::string& text);

}  // namespace orvane::test
