// A thread that the thread starting it waits for only so long. Work that a peer can
// hold up for good (a window system, a session bus, a drive) runs on one, so that
// the program never waits on that peer past a limit of its own: a thread that has
// not finished by then is left to itself, detached, and the starter goes on.
// One owner thread calls the member functions; the work runs on the new thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane {

class LeavableThread {
public:
    LeavableThread() = default;
    LeavableThread(const LeavableThread&) = delete;
    LeavableThread& operator=(const LeavableThread&) = delete;
    // A thread still running is left to itself.
    ~LeavableThread();

    // Starts work on a thread of its own. False when no thread can be had: work
    // then never runs. What work shares with others it holds itself (a shared_ptr
    // captured by value), so that a thread left behind never uses freed memory.
    bool start(std::function<void()> work);

    // Waits until the work has returned or limit has passed (negative: no limit).
    // A thread that has finished is joined; true then, or when none was started.
    // False when it is still running: it stays started, for a later wait or leave.
    bool finish_within(std::chrono::milliseconds limit);

    // Leaves a running thread to itself; nothing to do for one that is not.
    void leave();

    // Whether a started thread is still joinable, that is not yet joined nor left.
    bool started() const { return thread_.joinable(); }

private:
    struct Finish {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    std::shared_ptr<Finish> finish_;
    std::thread thread_;
};

}  // namespace orvane
