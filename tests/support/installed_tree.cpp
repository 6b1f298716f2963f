#include "tests/support/installed_tree.h"

#include "tests/support/child_process.h"

#include <sstream>

namespace orvane::test {

InstalledTree::InstalledTree() {
    const Outcome o = run({ORVANE_CMAKE_COMMAND, "--install", ORVANE_BUILD_DIR, "--prefix", dir_.path().string()});
    ok_ = o.exit_code == 0;
    log_ = o.out + o.err;
}

fs::path build_deb(const fs::path& dir, std::string& log) {
    const Outcome c =
        run({ORVANE_CPACK_COMMAND, "-G", "DEB", "--config", ORVANE_BUILD_DIR "/CPackConfig.cmake", "-B", dir.string()},
            {}, dir, std::chrono::minutes(2));
    log = c.out + c.err;
    std::vector<fs::path> debs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".deb") debs.push_back(e.path());
    return c.exit_code == 0 && debs.size() == 1 ? debs.front() : fs::path{};
}

std::string trimmed(const std::string& text) {
    const auto end = text.find_last_not_of(" \n");
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace orvane::test
