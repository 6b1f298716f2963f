// Accesses that must reach the device itself, not only the system's cache: the
// working directory on a loop device, formatted ext4 (in the kernel) and exFAT
// (through FUSE), and the device's count of completed writes read around each
// access. Needs root, /dev/loop-control and, for exFAT, /dev/fuse.
#include "app/access_cycle.h"
#include "tests/support/app_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace orvane;

namespace {

struct DriveCase {
    const char* name;
    const char* format;  // run with the device appended
    const char* mount;   // run with the device and the mount point appended
    const char* needs;   // a program that must be installed
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A loop device on an image file, formatted and mounted; everything is undone in
// the destructor, whatever state the test left it in.
struct LoopMount {
    std::filesystem::path work;
    std::filesystem::path mount_point;
    std::string device;
    bool mounted = false;

    ~LoopMount() {
        std::error_code ignored;
        std::filesystem::current_path(work.parent_path(), ignored);
        if (mounted && !run("umount " + mount_point.string())) run("umount -l " + mount_point.string());
        if (!device.empty()) run("losetup -d " + device);
        std::filesystem::remove_all(work, ignored);
    }

    // Writes completed by the device since it was set up (field 5 of its stat).
    long long writes() const {
        std::ifstream stat("/sys/block/" + std::filesystem::path(device).filename().string() + "/stat");
        long long field = -1;
        for (int i = 0; i < 5 && stat >> field; ++i) {
        }
        return field;
    }
};

class DriveAccess : public ::testing::TestWithParam<DriveCase> {
protected:
    void TearDown() override { app_state = ApplicationState{}; }
};

TEST_P(DriveAccess, EveryAccessWritesToDevice) {
    const DriveCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
    if (access("/dev/loop-control", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/loop-control here";
    if (!run(std::string("command -v ") + c.needs)) GTEST_SKIP() << c.needs << " is not installed";
    if (std::string(c.name) == "exfat_fuse" && access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/fuse here";

    LoopMount loop;
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-drive-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    loop.work = pattern;
    loop.mount_point = loop.work / "mnt";
    std::filesystem::create_directory(loop.mount_point);
    const std::string image = (loop.work / "drive.img").string();
    ASSERT_TRUE(run("truncate -s 64M " + image));
    loop.device = output_of("losetup --find --show " + image + " 2>/dev/null");
    if (loop.device.rfind("/dev/loop", 0) != 0) {
        loop.device.clear();
        GTEST_SKIP() << "no loop device could be set up here";
    }
    ASSERT_TRUE(run(std::string(c.format) + " " + loop.device)) << c.format;
    ASSERT_TRUE(run(std::string(c.mount) + " " + loop.device + " " + loop.mount_point.string())) << c.mount;
    loop.mounted = true;
    std::filesystem::current_path(loop.mount_point);

    app_state = ApplicationState{};
    for (int access = 1; access <= 4; ++access) {
        const long long before = loop.writes();
        ASSERT_GE(before, 0) << "no write counter for " << loop.device;
        perform_access();
        EXPECT_GT(loop.writes(), before) << "access " << access << " did not reach the device";
    }
    EXPECT_EQ(access_count(), 4);
    EXPECT_EQ(std::filesystem::file_size("OrvaneF1.txt"), payload_size + 2);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, DriveAccess,
    ::testing::Values(DriveCase{"ext4", "mkfs.ext4 -q -F", "mount -t ext4", "mkfs.ext4"},
                      DriveCase{"exfat_fuse", "mkfs.exfat", "mount.exfat-fuse", "mount.exfat-fuse"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
