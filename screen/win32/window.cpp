// The Windows presentation back-end: the window class, the window, GDI presentation
// of the flagged band with SetDIBitsToDevice, the window messages and the
// full-screen switch. Window thread only: the window belongs to the thread that
// made it, and every operation of the table runs there. The thread sleeps in
// MsgWaitForMultipleObjectsEx on its messages and the window wake-up, and it makes
// no window call while it holds the screen lock.
#include "screen/full_screen_switch.h"
#include "screen/key_queue.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"
#include "screen/screen_record.h"
#include "screen/wake_event.h"
#include "screen/win32/backend.h"
#include "screen/win32/bitmap_band.h"
#include "screen/win32/keyboard.h"
#include "screen/win32/screensaver.h"
#include "screen/window_placement.h"
#include "screen/windows_1252_utf16.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::screen {

struct GdiState final : BackendState {
    ScreenRecord* screen = nullptr;
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    std::wstring title;
    bool display_mode_set = false;      // ChangeDisplaySettingsEx changed the mode
    int picture_top = 0;                // full screen: rows above the picture
    bool switch_wanted = false;         // Alt+Enter or maximise seen during this pass
    bool in_modal_loop = false;         // inside a modal move or menu loop
    std::vector<std::uint32_t> bitmap;  // the band in the bitmap's layout
    BitmapBand band_bitmap;             // the band that convert_band made for send_band
};

namespace {

constexpr wchar_t window_class_name[] = L"OrvaneScreen";
constexpr UINT_PTR modal_timer_id = 1;
constexpr UINT modal_timer_ms = 10;
constexpr int program_icon_id = 1;

GdiState* state_of(HWND window) { return reinterpret_cast<GdiState*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

GdiState* state_of(ScreenRecord& screen) { return static_cast<GdiState*>(screen.backend_state.get()); }

// The system runs modal loops of its own while the window is dragged or its menu is
// open, and the window thread's own cycle waits until they end. A timer keeps the
// picture current and the keys flowing meanwhile.
void enter_modal_loop(GdiState& state) {
    if (state.in_modal_loop) return;
    state.in_modal_loop = true;
    SetTimer(state.window, modal_timer_id, modal_timer_ms, nullptr);
}

void leave_modal_loop(GdiState& state) {
    if (!state.in_modal_loop) return;
    KillTimer(state.window, modal_timer_id);
    state.in_modal_loop = false;
}

// Gives a window's device context back to the window it came from.
struct ReleaseWindowDc {
    HWND window;
    void operator()(HDC dc) const { ReleaseDC(window, dc); }
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    GdiState* state = state_of(window);
    if (state == nullptr || state->screen == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    ScreenRecord& screen = *state->screen;

    switch (message) {
    case WM_ACTIVATEAPP:
        screen.active = wparam != 0;
        screen.repaint_wanted = true;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // Full screen, the picture covers only a band of the display; the rest is
        // black rather than whatever was there before.
        if (dc != nullptr && screen.full_screen) {
            FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        EndPaint(window, &paint);
        screen.repaint_wanted = true;
        return 0;
    }
    case WM_ERASEBKGND: return 1;  // nothing but framebuffer pixels is ever shown
    case WM_CLOSE: hand_key(close_request); return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_MAXIMIZE) {
            if (screen.active) state->switch_wanted = true;
            return 0;
        }
        // The execution state already keeps the saver away; this covers systems that
        // ask the window in front before they start it.
        if ((wparam & 0xFFF0) == SC_SCREENSAVE) return 0;
        break;
    case WM_ENTERSIZEMOVE:
    case WM_ENTERMENULOOP: enter_modal_loop(*state); break;
    case WM_EXITSIZEMOVE:
    case WM_EXITMENULOOP: leave_modal_loop(*state); break;
    case WM_TIMER:
        if (wparam == modal_timer_id && state->in_modal_loop) {
            exchange_with_window(screen);
            return 0;
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const Win32KeyDown result = win32_key_down(wparam, lparam, screen.active);
        if (result == Win32KeyDown::full_screen_switch) {
            state->switch_wanted = true;
            return 0;
        }
        if (result == Win32KeyDown::kept_from_default) return 0;
        break;
    }
    case WM_CHAR: win32_character(wparam, lparam); return 0;
    case WM_SYSCHAR:
        // A key pressed with Alt types nothing here. Alt+Space still opens the window
        // menu; every other one is kept from the default handling, which would only
        // sound the "no such menu key" beep.
        if (wparam == L' ') break;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Screen lock held, no window call: the band of the visible page into the
// back-end's own bitmap.
bool convert_band(ScreenRecord& screen, RowBand band) {
    GdiState* state = state_of(screen);
    if (state == nullptr || state->window == nullptr) return false;
    state->band_bitmap = bitmap_band(screen, band, state->bitmap);
    return true;
}

// Sends the band that convert_band made, in one transfer.
bool send_band(ScreenRecord& screen, RowBand band) {
    GdiState* state = state_of(screen);
    if (state == nullptr || state->window == nullptr) return false;
    const std::unique_ptr<std::remove_pointer_t<HDC>, ReleaseWindowDc> dc(GetDC(state->window),
                                                                          ReleaseWindowDc{state->window});
    if (dc == nullptr) return false;
    return SetDIBitsToDevice(dc.get(), 0, state->picture_top + band.first, static_cast<DWORD>(screen.width),
                             static_cast<DWORD>(band.count()), 0, 0, 0, static_cast<UINT>(band.count()),
                             state->band_bitmap.pixels, &state->band_bitmap.info, DIB_RGB_COLORS) != 0;
}

bool set_full_screen_mode(const ScreenRecord& screen, int height, int bits) {
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    mode.dmPelsWidth = static_cast<DWORD>(screen.width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmBitsPerPel = static_cast<DWORD>(bits);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    if (screen.refresh_rate > 0) {
        mode.dmDisplayFrequency = static_cast<DWORD>(screen.refresh_rate);
        mode.dmFields |= DM_DISPLAYFREQUENCY;
    }
    return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

// Sets a display mode of the screen's width: its own height first, then the larger
// standard heights; at each the stored depth and then its twin. Returns the height set,
// or 0 when the display has none of them.
int choose_full_screen_mode(const ScreenRecord& screen) {
    const int twin = screen.stored_depth == 16 ? 15 : screen.stored_depth == 32 ? 24 : 0;
    const auto try_height = [&](int height) {
        if (set_full_screen_mode(screen, height, screen.stored_depth)) return true;
        return twin != 0 && set_full_screen_mode(screen, height, twin);
    };
    for (const int height : full_screen_heights(screen.height)) {
        if (try_height(height)) return height;
    }
    return 0;
}

void release_window(GdiState& state) {
    if (state.window != nullptr) {
        leave_modal_loop(state);
        SetWindowLongPtrW(state.window, GWLP_USERDATA, 0);
        DestroyWindow(state.window);
        state.window = nullptr;
    }
    if (state.display_mode_set) {
        ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
        state.display_mode_set = false;
    }
    state.picture_top = 0;
}

// Creates the window in the mode that screen.full_screen names.
bool create_window(GdiState& state) {
    ScreenRecord& screen = *state.screen;
    DWORD style = 0;
    int x = 0, y = 0, outer_width = 0, outer_height = 0;
    if (screen.full_screen) {
        const int display_height = choose_full_screen_mode(screen);
        if (display_height == 0) return false;
        state.display_mode_set = true;
        style = WS_POPUP | WS_VISIBLE;
        outer_width = GetSystemMetrics(SM_CXSCREEN);
        outer_height = GetSystemMetrics(SM_CYSCREEN);
        state.picture_top = centred_offset(outer_height, screen.height);
    } else {
        // A fixed frame: no WS_THICKFRAME, so the window can not be resized. The
        // full-screen switch is Alt+Enter; no maximise button is offered.
        style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
        RECT outer{0, 0, screen.width, screen.height};
        if (!AdjustWindowRect(&outer, style, FALSE)) return false;
        outer_width = outer.right - outer.left;
        outer_height = outer.bottom - outer.top;
        x = centred_offset(GetSystemMetrics(SM_CXSCREEN), outer_width);
        y = centred_offset(GetSystemMetrics(SM_CYSCREEN), outer_height);
    }
    state.window = CreateWindowExW(0, window_class_name, state.title.c_str(), style, x, y, outer_width, outer_height,
                                   nullptr, nullptr, state.instance, &state);
    if (state.window == nullptr) {
        release_window(state);
        return false;
    }
    SetForegroundWindow(state.window);
    screen.active = true;
    screen.repaint_wanted = true;
    return true;
}

bool register_window_class(HINSTANCE instance) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(program_icon_id));
    if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = nullptr;
    window_class.lpszClassName = window_class_name;
    if (RegisterClassExW(&window_class) != 0) return true;
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool start(ScreenRecord& screen, const char* title) {
    auto owned = std::make_unique<GdiState>();
    GdiState& state = *owned;
    state.screen = &screen;
    state.instance = GetModuleHandleW(nullptr);
    state.title = windows_1252_to_utf16(title != nullptr ? title : "");
    if (!register_window_class(state.instance)) return false;
    screen.backend_state = std::move(owned);
    if (!create_window(state)) {
        UnregisterClassW(window_class_name, state.instance);
        screen.backend_state.reset();
        return false;
    }
    hold_screen_saver_win32();
    // The first picture is in the window before open_screen returns.
    exchange_with_window(screen);
    return true;
}

void wait(ScreenRecord&, int timeout_ms) {
    HANDLE wake = window_wake().handle();
    const DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    // MWMO_INPUTAVAILABLE: messages already in the queue end the wait too, not only
    // those that arrive during it.
    MsgWaitForMultipleObjectsEx(wake != nullptr ? 1 : 0, wake != nullptr ? &wake : nullptr, limit, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
}

void handle_events(ScreenRecord& screen) {
    GdiState* state = state_of(screen);
    if (state == nullptr) return;
    // Every window of this thread, not only the screen's: the system gives the
    // thread an input-method window too, whose messages must not pile up.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (state->switch_wanted) {
        state->switch_wanted = false;
        switch_screen_mode(screen, *state, release_window, create_window);
    }
}

void set_title(ScreenRecord& screen, const char* title) {
    GdiState* state = state_of(screen);
    if (state == nullptr) return;
    state->title = windows_1252_to_utf16(title != nullptr ? title : "");
    if (state->window != nullptr) SetWindowTextW(state->window, state->title.c_str());
}

void stop(ScreenRecord& screen) {
    GdiState* state = state_of(screen);
    if (state == nullptr) return;
    release_screen_saver_win32();
    release_window(*state);
    UnregisterClassW(window_class_name, state->instance);
    screen.backend_state.reset();
}

}  // namespace

const ScreenBackend win32_gdi_backend = {
    .name = "gdi",
    .start = start,
    .wait = wait,
    .handle_events = handle_events,
    .convert_band = convert_band,
    .send_band = send_band,
    .set_title = set_title,
    .sound_bell = win32_sound_bell,
    .stop = stop,
};

}  // namespace orvane::screen
