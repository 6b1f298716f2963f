#include "tests/support/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#if !defined(_WIN32)
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace orvane::test {

TempFolder::TempFolder(const std::string& tag) {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("orvane-" + tag + "-" + std::to_string(seed() % 100000000u));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
            path_ = candidate;
            return;
        }
    }
    std::fprintf(stderr, "orvane::test: no temporary folder could be made\n");
    std::abort();
}

TempFolder::~TempFolder() {
#if !defined(_WIN32)
    // A root test may have mounted a small file system below.
    for (int i = 0; i < 4; ++i) {
        if (umount2((path_ / "drive").c_str(), MNT_DETACH) != 0) break;
    }
#endif
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::end(it); it.increment(error)) {
        if (it->is_directory(error)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path_, error);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const { write_file(path_ / name, bytes); }

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvane::test
