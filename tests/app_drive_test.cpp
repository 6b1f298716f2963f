// Accesses that must reach the device itself, not only the system's cache: the
// working directory on a loop device, formatted ext4 (in the kernel) and exFAT
// (through FUSE), and the device's count of completed writes read around each
// access. And the built program running on such a drive, which must let it be
// unmounted between two accesses and go on when it is mounted again. Needs root,
// /dev/loop-control and, for exFAT, /dev/fuse.
#include "app/access_cycle.h"
#include "app/drive_state.h"
#include "app/file_layer.h"
#include "tests/support/app_directory.h"
#include "tests/support/child_process.h"
#include "tests/support/fuse_drive.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane;
using namespace orvane::test;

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
    }

    // Writes completed by the device since it was set up (field 5 of its stat).
    long long writes() const {
        std::ifstream stat("/sys/block/" + std::filesystem::path(device).filename().string() + "/stat");
        long long field = -1;
        for (int i = 0; i < 5 && stat >> field; ++i) {}
        return field;
    }
};

// What of the process is on the drive (device number drive): its working
// directory, its open descriptors and its mappings, each named; empty when none is.
std::string held_on_drive(pid_t pid, dev_t drive) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string held;
    struct stat status {};
    if (stat((proc + "/cwd").c_str(), &status) == 0 && status.st_dev == drive) held += " cwd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        // A descriptor closed while this looks is not held.
        if (stat(entry.path().c_str(), &status) == 0 && status.st_dev == drive)
            held += " fd " + std::filesystem::read_symlink(entry.path(), error).string();
    }
    // Columns: address, permissions, offset, device (major:minor in hex), inode, path.
    std::ifstream maps(proc + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string address, permissions, offset, device;
        unsigned long long inode = 0;
        fields >> address >> permissions >> offset >> device >> inode;
        unsigned int major_number = 0, minor_number = 0;
        if (inode != 0 && std::sscanf(device.c_str(), "%x:%x", &major_number, &minor_number) == 2 &&
            makedev(major_number, minor_number) == drive)
            held += " map " + line;
    }
    return held;
}

std::vector<std::string> keep_awake_files_in(const std::filesystem::path& folder) {
    std::vector<std::string> contents;
    for (int index = 1; index <= 3; ++index)
        contents.push_back(read_file(folder / ("OrvaneF" + std::to_string(index) + ".txt")));
    return contents;
}

// Each case starts with the drive mounted at loop.mount_point.
class DriveAccess : public ::testing::TestWithParam<DriveCase> {
protected:
    void SetUp() override {
        const DriveCase& c = GetParam();
        if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
        if (access("/dev/loop-control", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/loop-control here";
        if (!run(std::string("command -v ") + c.needs)) GTEST_SKIP() << c.needs << " is not installed";
        if (std::string(c.name) == "exfat_fuse" && access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse here";

        loop.work = folder.path();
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
        ASSERT_TRUE(mount()) << c.mount;
    }
    void TearDown() override {
        program.kill_now();
        app_state = ApplicationState{};
    }

    bool mount() {
        loop.mounted = run(std::string(GetParam().mount) + " " + loop.device + " " + loop.mount_point.string());
        return loop.mounted;
    }

    const TempFolder folder{"drive"};  // goes after the loop device is undone
    LoopMount loop;
    ChildProcess program;
};

TEST_P(DriveAccess, EveryAccessWritesToDevice) {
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

// The program running in the drive's folder, an access every second: between two
// accesses it holds nothing on the drive, so the drive unmounts at once; it writes
// nothing into the bare mount point; and once the drive is mounted again at the
// same place, its accesses go on there.
TEST_P(DriveAccess, UnmountedWhileRunningAndMountedAgain) {
    using namespace std::chrono_literals;
    write_file(loop.mount_point / "Orvane.ini", "1\r\n");
    struct stat drive {};
    ASSERT_EQ(stat(loop.mount_point.c_str(), &drive), 0);
    ASSERT_TRUE(
        program.start({ORVANE_BINARY}, {}, loop.mount_point.string(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
    const std::filesystem::path first = loop.mount_point / "OrvaneF1.txt";
    ASSERT_TRUE(wait_for(
        [&] {
            std::error_code missing;
            return std::filesystem::file_size(first, missing) == payload_size + 2;
        },
        10s))
        << "no first access";

    // Looked at every 20 ms for two seconds: an access may be under way at any one
    // look, but the working directory is never on the drive, and what an access
    // opens is gone again by a later look.
    int clear_looks = 0;
    int working_directory_looks = 0;
    std::string held;
    for (int look = 0; look < 100; ++look) {
        const std::string now = held_on_drive(program.pid(), drive.st_dev);
        if (now.empty())
            ++clear_looks;
        else
            held = now;
        if (now.find(" cwd") != std::string::npos) ++working_directory_looks;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(working_directory_looks, 0) << "the working directory is on the drive";
    EXPECT_GT(clear_looks, 0) << "held on the drive all the time:" << held;

    // An access may be under way at the moment of the unmount: a few tries.
    bool unmounted = false;
    for (int attempt = 0; attempt < 5 && !unmounted; ++attempt) {
        unmounted = umount2(loop.mount_point.c_str(), 0) == 0;
        if (!unmounted) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(unmounted) << "umount refused while the program runs: " << std::strerror(errno) << ";"
                           << held_on_drive(program.pid(), drive.st_dev);
    loop.mounted = false;

    for (int look = 0; look < 30; ++look) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(std::filesystem::is_empty(loop.mount_point)) << "written into the bare mount point";
    }
    ASSERT_TRUE(program.running());

    ASSERT_TRUE(mount()) << GetParam().mount;
    struct stat again {};
    ASSERT_EQ(stat(loop.mount_point.c_str(), &again), 0);
    // The kernel gives a file system through FUSE a device number of its own at
    // every mount: the same number again is usual but not sure. A drive that comes
    // back under another number is another drive, which the program leaves alone.
    const bool same_drive = again.st_dev == drive.st_dev && again.st_ino == drive.st_ino;
    const std::vector<std::string> before = keep_awake_files_in(loop.mount_point);
    const long long writes_before = loop.writes();
    const bool rewritten = wait_for([&] { return keep_awake_files_in(loop.mount_point) != before; }, 4s);
    if (same_drive) {
        EXPECT_TRUE(rewritten) << "no access after the drive came back";
        // Through FUSE the device's counter may rise a moment after the file changed.
        EXPECT_TRUE(wait_for([&] { return loop.writes() > writes_before; }, 4s))
            << "the accesses after the drive came back did not reach it";
    } else {
        EXPECT_FALSE(rewritten) << "written on a drive that came back as another";
    }
    program.kill_now();
}

// The tests' own FUSE drive turned read-only, then full, under the program's own
// accesses: the count stands still, and the drive's state says why, until the
// drive takes the rewrites again.
TEST(DriveRefusing, CountStandsStillAndTheStateSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "a FUSE mount needs root";
    const TempFolder folder{"refusing"};
    const std::filesystem::path mount_point = folder.path() / "mnt";
    std::filesystem::create_directory(mount_point);
    FuseDrive drive(mount_point);
    if (!drive.mount_error().empty()) GTEST_SKIP() << drive.mount_error();
    std::filesystem::current_path(mount_point);
    app_state = ApplicationState{};
    let_go_of_drive_folder();
    for (int access = 0; access < 3; ++access) perform_access();
    ASSERT_EQ(access_count(), 3);
    const auto files = [&] {
        return std::vector<std::optional<std::string>>{drive.file("OrvaneF1.txt"), drive.file("OrvaneF2.txt"),
                                                       drive.file("OrvaneF3.txt")};
    };
    struct Case {
        const char* name;
        void (FuseDrive::*refuse)(bool);
        DriveState state;
        const char* text;
    };
    const Case cases[] = {
        {"read_only", &FuseDrive::make_read_only, DriveState::read_only, "Drive is read-only since "},
        {"full", &FuseDrive::make_full, DriveState::full, "Drive is full since "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t count = access_count();
        const auto before = files();
        (drive.*c.refuse)(true);
        for (int access = 0; access < 3; ++access) perform_access();
        EXPECT_EQ(access_count(), count);
        EXPECT_EQ(app_state.drive_state, c.state);
        EXPECT_EQ(drive_state_text(app_state.drive_state, app_state.drive_state_since).rfind(c.text, 0), 0u);
        if (c.state == DriveState::read_only) {
            EXPECT_EQ(files(), before) << "written while read-only";
        }
        (drive.*c.refuse)(false);
        // A file left short holds the state until it is written whole again.
        for (int access = 0; access < 3; ++access) perform_access();
        EXPECT_EQ(access_count(), count + 3);
        EXPECT_EQ(app_state.drive_state, DriveState::accessible);
    }
    std::filesystem::current_path(folder.path());
    app_state = ApplicationState{};
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DriveAccess,
                         ::testing::Values(DriveCase{"ext4", "mkfs.ext4 -q -F", "mount -t ext4", "mkfs.ext4"},
                                           DriveCase{"exfat_fuse", "mkfs.exfat", "mount.exfat-fuse",
                                                     "mount.exfat-fuse"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
