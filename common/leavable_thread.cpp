// The thread waited for within a limit, and left to itself past it.
#include "common/leavable_thread.h"

#include <system_error>
#include <utility>

namespace orvane {

LeavableThread::~LeavableThread() { leave(); }

bool LeavableThread::start(std::function<void()> work) {
    leave();
    auto finish = std::make_shared<Finish>();
    try {
        thread_ = std::thread([finish, work = std::move(work)] {
            work();
            {
                const std::lock_guard<std::mutex> guard(finish->mutex);
                finish->finished = true;
            }
            finish->done.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    finish_ = std::move(finish);
    return true;
}

bool LeavableThread::finish_within(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock<std::mutex> guard(finish_->mutex);
        const auto finished = [this] { return finish_->finished; };
        if (limit.count() < 0) {
            finish_->done.wait(guard, finished);
        } else if (!finish_->done.wait_for(guard, limit, finished)) {
            return false;
        }
    }
    thread_.join();
    finish_.reset();
    return true;
}

void LeavableThread::leave() {
    if (thread_.joinable()) thread_.detach();
    finish_.reset();
}

}  // namespace orvane
