// The wake-ups on Windows: auto-reset events, which a wait takes as it returns.
#include "screen/wake_event.h"

#include <windows.h>

namespace orvane::screen {

WakeEvent::WakeEvent() { handle_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

WakeEvent::~WakeEvent() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

void WakeEvent::signal() noexcept {
    if (handle_ != nullptr) SetEvent(handle_);
}

void WakeEvent::clear() noexcept {
    if (handle_ != nullptr) ResetEvent(handle_);
}

bool WakeEvent::wait(int timeout_ms) noexcept {
    const DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    if (handle_ == nullptr) {
        Sleep(limit == INFINITE || limit > 10 ? 10 : limit);
        return false;
    }
    return WaitForSingleObject(handle_, limit) == WAIT_OBJECT_0;
}

bool WakeEvent::valid() const noexcept { return handle_ != nullptr; }

}  // namespace orvane::screen
