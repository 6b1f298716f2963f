// The drive's folder found again after it was renamed within its parent folder, by
// its file index among the parent's entries, at the access that finds the path no
// longer leading to it. Nothing is held between accesses. On FAT the file index
// follows the folder's entry, which a rename may move: such a folder is reported
// as moved.
#include "app/platform.h"
#include "app/win32/folder_identity.h"
#include "app/win32/wide_text.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// How much of path is its root: "C:\", or "\\server\share\" up to and with the
// separator after the share; 0 for a path with neither.
std::size_t root_length(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && is_separator(path[2])) return 3;
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return 0;
    const std::size_t server_end = path.find_first_of(L"\\/", 2);
    if (server_end == std::wstring::npos) return path.size();
    const std::size_t share_end = path.find_first_of(L"\\/", server_end + 1);
    return share_end == std::wstring::npos ? path.size() : share_end + 1;
}

// The folder that holds path, or "" for a root (or a path without one).
std::wstring parent_of(const std::wstring& path) {
    const std::size_t root = root_length(path);
    if (root == 0 || path.size() <= root) return {};
    const std::size_t last = path.find_last_of(L"\\/");
    return last < root ? path.substr(0, root) : path.substr(0, last);
}

std::wstring joined(const std::wstring& parent, const std::wstring& name) {
    return is_separator(parent.back()) ? parent + name : parent + L'\\' + name;
}

// The name under which the folder of that identity stands in parent, or "" where
// it does not. The entries' file indexes come with the listing, so only a
// matching entry is opened; a reparse point (a junction, a mount point) never is.
std::wstring name_in(const std::wstring& parent, const FolderIdentity& identity) {
    const HANDLE listing =
        CreateFileW(parent.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (listing == INVALID_HANDLE_VALUE) return {};
    // The entries are aligned to eight bytes within the buffer, as the system wants.
    std::vector<LONGLONG> buffer(8192);
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
    FILE_INFO_BY_HANDLE_CLASS batch = FileIdBothDirectoryRestartInfo;
    std::wstring found;
    while (found.empty() && GetFileInformationByHandleEx(listing, batch, buffer.data(), size)) {
        batch = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const std::byte*>(buffer.data());
        for (DWORD offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
            const DWORD kind = entry->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
            if (kind == FILE_ATTRIBUTE_DIRECTORY &&
                static_cast<std::uint64_t>(entry->FileId.QuadPart) == identity.number) {
                const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
                FolderIdentity candidate;
                if (identify_folder_at(joined(parent, name), candidate) && candidate == identity) {
                    found = name;
                    break;
                }
            }
            if (entry->NextEntryOffset == 0) break;
            offset += entry->NextEntryOffset;
        }
    }
    CloseHandle(listing);
    return found;
}

// The volume of the nearest folder on the way up from path that is there.
bool volume_above(std::wstring path, std::uint64_t& volume) {
    for (; !path.empty(); path = parent_of(path)) {
        FolderIdentity above;
        if (identify_folder_at(path, above)) {
            volume = above.device;
            return true;
        }
    }
    return false;
}

}  // namespace

FolderMove find_moved_folder(std::string& path, const FolderIdentity& identity) {
    const std::wstring parent = parent_of(wide_from_utf8(path));
    if (parent.empty()) return FolderMove::none;
    const std::wstring name = name_in(parent, identity);
    if (!name.empty()) {
        std::string found = utf8_from_wide(joined(parent, name), true);
        if (found.empty()) return FolderMove::none;
        path = std::move(found);
        return FolderMove::renamed;
    }
    // Not in its parent: still on a volume that is there (the nearest folder above
    // it is on the folder's volume), it was moved elsewhere or removed; otherwise
    // its drive went, with the folder on it.
    std::uint64_t volume = 0;
    return volume_above(parent, volume) && volume == identity.device ? FolderMove::lost : FolderMove::none;
}

}  // namespace orvane
