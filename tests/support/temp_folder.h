// A temporary folder of the test's own, and whole-file reads and writes. Portable:
// the Windows tests use it too.
#pragma once

#include <filesystem>
#include <string>

namespace orvane::test {

namespace fs = std::filesystem;

// A fresh empty folder under the system's temporary folder, readable only by its
// owner, removed with everything in it when the object goes: also when a test left
// it or a folder below read-only, or mounted something at its "drive".
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    // Writes bytes to the file name in the folder, replacing what was there.
    void write(const std::string& name, const std::string& bytes) const;

private:
    fs::path path_;
};

// The file's bytes; empty when it can not be read.
std::string read_file(const fs::path& file);
// Writes bytes to file, replacing what was there.
void write_file(const fs::path& file, const std::string& bytes);

}  // namespace orvane::test
