// Planted files of a few hundred MB of line ends, as the settings file and as a
// keep-awake file, on the tests' own FUSE drive, which counts what is read of them:
// reading the first field must stop at its bound whatever the file's size. Needs
// root and /dev/fuse.
#include "app/access_cycle.h"
#include "app/settings_file.h"
#include "tests/support/app_directory.h"
#include "tests/support/fuse_drive.h"

#include <chrono>
#include <cstdio>
#include <memory>

using namespace orvane;

namespace {

using namespace orvane::test;

constexpr std::uint64_t planted_size = std::uint64_t{300} << 20;
// What a bounded read may take: the blanks and the field, and the rest of the
// stream's last buffer.
constexpr std::uint64_t read_bound = leading_blank_limit + first_field_limit + file_stream_buffer;

class PlantedLineEnds : public AppDirectory {
protected:
    void SetUp() override {
        AppDirectory::SetUp();
        std::filesystem::create_directory(dir() / "drive");
        drive_ = std::make_unique<FuseDrive>(dir() / "drive");
        if (!drive_->mount_error().empty()) GTEST_SKIP() << drive_->mount_error();
        std::filesystem::current_path(dir() / "drive");
    }
    void TearDown() override {
        std::filesystem::current_path(dir());
        drive_.reset();
        AppDirectory::TearDown();
    }

    // Runs what, and prints how long it took beside the bound it kept.
    template <typename What>
    void timed(const char* label, const std::string& name, What what) {
        const auto started = std::chrono::steady_clock::now();
        what();
        const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
        std::printf("planted: %s of %llu MiB of line ends: %llu bytes read in %.1f ms\n", label,
                    static_cast<unsigned long long>(planted_size >> 20),
                    static_cast<unsigned long long>(drive_->bytes_read(name)), took.count());
    }

    std::unique_ptr<FuseDrive> drive_;
};

TEST_F(PlantedLineEnds, SettingsFileGivesIntervalZeroAfterItsBound) {
    drive_->put_line_ends("Orvane.ini", planted_size);
    timed("settings file", "Orvane.ini", [] { EXPECT_EQ(load_access_interval(), 0); });
    EXPECT_EQ(app_state.settings_text, "");
    EXPECT_LE(drive_->bytes_read("Orvane.ini"), read_bound);
}

TEST_F(PlantedLineEnds, KeepAwakeFileReadToItsBoundThenRewritten) {
    drive_->put_line_ends("OrvaneF1.txt", planted_size);
    timed("keep-awake file", "OrvaneF1.txt", [] { perform_access(); });
    EXPECT_EQ(app_state.read_back_text, "");
    EXPECT_LE(drive_->bytes_read("OrvaneF1.txt"), read_bound);
    EXPECT_EQ(access_count(), 1);
    const std::string rewritten = drive_->file("OrvaneF1.txt").value_or("");
    EXPECT_EQ(rewritten.size(), payload_size + 2);
    EXPECT_EQ(rewritten.find_first_not_of("BCDEFGHIJKLMNOPQRSTUVWXYZ["), payload_size);
}

}  // namespace
