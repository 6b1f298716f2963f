// Runs a context-menu entry of Explorer's on a folder or a drive as Explorer does:
// the entry's registered command, with the item's path in place of %1 (folders and
// drives) or %V (a folder's background), becomes the command line of a new process,
// untouched by any argument quoting. Wine's shell leaves %V unexpanded, so the
// test does not go through it.
// Usage: win32_shell_verb HKLM|HKCU CLASS VERB PATH, for instance
//     win32_shell_verb HKCU Directory\Background Orvane "Z:\tmp\a folder"
// Prints "started" or "failed ..." and exits with 0 or 1; it does not wait for the
// process it started.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring registered_command(HKEY root, const std::wstring& item_class, const std::wstring& verb) {
    const std::wstring key = L"Software\\Classes\\" + item_class + L"\\shell\\" + verb + L"\\command";
    wchar_t value[2048];
    DWORD size = sizeof value;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return {};
    }
    return value;
}

std::wstring filled_in(const std::wstring& command, const std::wstring& path) {
    std::wstring line;
    for (std::size_t at = 0; at < command.size(); ++at) {
        const wchar_t c = command[at];
        const wchar_t next = at + 1 < command.size() ? command[at + 1] : L'\0';
        if (c == L'%' && (next == L'1' || next == L'V' || next == L'v' || next == L'L' || next == L'l')) {
            line += path;
            ++at;
        } else if (c == L'%' && next == L'%') {
            line += L'%';
            ++at;
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        std::fputs("usage: win32_shell_verb HKLM|HKCU CLASS VERB PATH\n", stderr);
        return 2;
    }
    const HKEY root = std::wstring(argv[1]) == L"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring command = registered_command(root, argv[2], argv[3]);
    if (command.empty()) {
        std::puts("failed: no command registered");
        return 1;
    }
    std::wstring line = filled_in(command, argv[4]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("failed: error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::puts("started");
    return 0;
}
