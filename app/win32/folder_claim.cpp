// One program per folder on Windows: a named mutex of the session, named after
// the folder's identity. The system closes it with the process, however it ends.
#include "app/platform.h"

#include <windows.h>

#include <string>

namespace orvane {

FolderClaim claim_folder(const FolderIdentity& identity) {
    const std::wstring name =
        L"Local\\orvane-" + std::to_wstring(identity.device) + L"-" + std::to_wstring(identity.number);
    // Held open for the rest of the run.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return FolderClaim::unknown;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return FolderClaim::claimed;
    CloseHandle(mutex);
    return FolderClaim::held_elsewhere;
}

}  // namespace orvane
