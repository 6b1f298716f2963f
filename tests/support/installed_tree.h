// The build of this tree installed into a temporary prefix, and its Debian package.
// Test thread only.
#pragma once

#include "tests/support/temp_folder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

// The build of this tree, installed with `cmake --install` into a temporary prefix.
class InstalledTree {
public:
    InstalledTree();
    const fs::path& prefix() const { return dir_.path(); }
    bool ok() const { return ok_; }
    const std::string& log() const { return log_; }

private:
    TempFolder dir_{"install"};
    bool ok_ = false;
    std::string log_;
};

// Builds the Debian package of this build with CPack into dir; the path of the one
// .deb, or empty with the reason in log.
fs::path build_deb(const fs::path& dir, std::string& log);

// The text without trailing blanks and line ends; its non-empty lines.
std::string trimmed(const std::string& text);
std::vector<std::string> lines(const std::string& text);

}  // namespace orvane::test
