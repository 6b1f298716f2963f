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
#include "tests/support/loop_drive.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <algorithm>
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

// Loop devices on image files, formatted and mounted; everything is undone in the
// destructor, whatever state the test left it in.
struct LoopMount {
    std::filesystem::path work;
    std::filesystem::path mount_point;
    std::string device;  // the device mounted at mount_point, or last mounted there
    bool mounted = false;
    std::vector<std::string> devices;  // every device set up, to be detached

    ~LoopMount() {
        std::error_code ignored;
        std::filesystem::current_path(work.parent_path(), ignored);
        if (mounted && !run("umount " + mount_point.string())) run("umount -l " + mount_point.string());
        for (const std::string& each : devices) run("losetup -d " + each);
    }

    // Sets up a loop device on image: the given one, or any free one when empty.
    // The device's path, or empty when none could be had.
    std::string attach(const std::filesystem::path& image, const std::string& wanted = {}) {
        const std::string found = wanted.empty()
                                      ? output_of("losetup --find --show " + image.string() + " 2>/dev/null")
                                      : output_of("losetup --show " + wanted + " " + image.string() + " 2>/dev/null");
        if (found.rfind("/dev/loop", 0) != 0) return {};
        if (std::find(devices.begin(), devices.end(), found) == devices.end()) devices.push_back(found);
        return found;
    }
    bool detach(const std::string& which) {
        devices.erase(std::remove(devices.begin(), devices.end(), which), devices.end());
        return run("losetup -d " + which);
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
        image = loop.work / "drive.img";
        ASSERT_TRUE(make_image(image));
        loop.device = loop.attach(image);
        if (loop.device.empty()) GTEST_SKIP() << "no loop device could be set up here";
        ASSERT_TRUE(mount()) << c.mount;
        drive_folder = loop.mount_point;
    }
    void TearDown() override {
        program.kill_now();
        app_state = ApplicationState{};
    }

    // A formatted image file, of its own loop device for the formatting.
    bool make_image(const std::filesystem::path& path) {
        if (!run("truncate -s 64M " + path.string())) return false;
        return run(std::string(GetParam().format) + " " + path.string());
    }
    bool mount() {
        loop.mounted = run(std::string(GetParam().mount) + " " + loop.device + " " + loop.mount_point.string());
        return loop.mounted;
    }
    // The drive taken away as a user ejects it: unmounted, the device let go.
    bool unmount() {
        // An access may be under way at the moment of the unmount: a few tries.
        bool unmounted = false;
        for (int attempt = 0; attempt < 5 && !unmounted; ++attempt) {
            unmounted = umount2(loop.mount_point.c_str(), 0) == 0;
            if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (unmounted) loop.mounted = false;
        return unmounted;
    }

    // The program in the drive's folder, an access every second, with its window on
    // a server of the test's own; once it has written all three files (so that it
    // knows each by what it wrote).
    void start_program() {
        ASSERT_TRUE(server.ok()) << server.error();
        write_file(drive_folder / "Orvane.ini", "1\r\n");
        ChildProcess::Options options;
        options.cwd = drive_folder;
        options.display = server.display_name();
        options.output_file = loop.work / "program.log";
        ASSERT_TRUE(program.start({ORVANE_BINARY}, options));
        window = wait_for_window(server.display(), program.pid());
        ASSERT_NE(window, 0U) << "no window";
        ASSERT_TRUE(wait_for([&] { return count().value_or(0) >= 3; }, 10s)) << "no three accesses";
    }
    std::optional<long> count() { return read_count(server.display(), window); }
    // Row 8 from column 2, blanks at its end left out.
    std::string state_row() {
        std::string row = read_row(server.display(), window, 8);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        return row.empty() ? row : row.substr(1);
    }
    // For a few seconds the count stands still, the files stay as they are and row
    // 8 begins with text.
    void expect_no_access(const std::string& text) {
        EXPECT_TRUE(wait_for([&] { return state_row().rfind(text, 0) == 0; }, 4s)) << "row 8: " << state_row();
        const auto stood = count();
        const std::vector<std::string> before = keep_awake_files_in(drive_folder);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_EQ(count(), stood) << "counted while " << text;
        EXPECT_EQ(keep_awake_files_in(drive_folder), before) << "written while " << text;
        EXPECT_TRUE(program.running());
    }
    // The accesses go on: the count rises, the writes reach the device, row 8 is
    // blank again.
    void expect_accesses_again() {
        const auto stood = count();
        const long long writes_before = loop.writes();
        EXPECT_TRUE(wait_for([&] { return count() > stood; }, 6s)) << "no access after the drive came back";
        // Through FUSE the device's counter may rise a moment after the file changed.
        EXPECT_TRUE(wait_for([&] { return loop.writes() > writes_before; }, 4s))
            << "the accesses after the drive came back did not reach it";
        EXPECT_EQ(state_row(), "");
    }

    const TempFolder folder{"drive"};  // goes after the loop devices are undone
    LoopMount loop;
    std::filesystem::path image;
    std::filesystem::path drive_folder;  // where the program runs: the mount point, or a folder in it
    XServer server;
    ChildProcess program;
    Window window = 0;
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

// The program in a folder of the drive. Between two accesses it holds nothing on
// the drive, so the drive unmounts at once; while it is away nothing is written
// into the bare mount point, the count stands still and row 8 says so (and
// standard error, once); mounted again at the same place (on exFAT through FUSE
// with new inode numbers for every folder below the top, and maybe a new device
// number) its accesses go on by themselves.
TEST_P(DriveAccess, UnmountedWhileRunningAndMountedAgain) {
    using namespace std::chrono_literals;
    drive_folder = loop.mount_point / "Backups";
    std::filesystem::create_directory(drive_folder);
    std::filesystem::create_directory(loop.mount_point / "Photos");
    struct stat drive {};
    ASSERT_EQ(stat(drive_folder.c_str(), &drive), 0);
    ASSERT_NO_FATAL_FAILURE(start_program());
    const std::string folder_row = folder_row_text(drive_folder.string());
    EXPECT_EQ(read_row(server.display(), window, 7).substr(1, folder_row.size()), folder_row);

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

    ASSERT_TRUE(unmount()) << "umount refused while the program runs: " << std::strerror(errno) << ";"
                           << held_on_drive(program.pid(), drive.st_dev);
    expect_no_access("Drive not found since ");
    EXPECT_TRUE(std::filesystem::is_empty(loop.mount_point)) << "written into the bare mount point";

    ASSERT_TRUE(mount()) << GetParam().mount;
    // A file manager looks into the drive first: through FUSE, exFAT numbers the
    // folders in the order they are looked up.
    struct stat photos {
    }, again{};
    ASSERT_EQ(stat((loop.mount_point / "Photos").c_str(), &photos), 0);
    ASSERT_EQ(stat(drive_folder.c_str(), &again), 0);
    if (std::string(GetParam().name) == "exfat_fuse") {
        EXPECT_NE(again.st_ino, drive.st_ino) << "the same inode number again: the check proves less";
    }
    expect_accesses_again();
    program.kill_now();
    const std::string log = read_file(loop.work / "program.log");
    EXPECT_NE(log.find("orvane: Drive not found since "), std::string::npos) << log;
    EXPECT_NE(log.find("orvane: Drive accessed again: " + drive_folder.string()), std::string::npos) << log;
}

// Another drive image attached to the same loop device and mounted at the same
// place (the same device number, and on ext4 the same inode number for its top
// folder; on FAT every top folder's is 1) is not taken for the drive: its own
// keep-awake files keep their bytes. The drive itself, back on another loop
// device, is: its accesses go on.
TEST_P(DriveAccess, AnotherDriveAtItsPlaceLeftAloneAndItselfBackOnAnotherDevice) {
    const std::filesystem::path other = loop.work / "other.img";
    ASSERT_TRUE(make_image(other));
    // The other drive's own keep-awake files, from a run of its own.
    {
        const std::string device = loop.attach(other);
        ASSERT_FALSE(device.empty());
        const std::filesystem::path place = loop.work / "other";
        std::filesystem::create_directory(place);
        ASSERT_TRUE(run(std::string(GetParam().mount) + " " + device + " " + place.string()));
        for (int index = 1; index <= 3; ++index)
            write_file(place / ("OrvaneF" + std::to_string(index) + ".txt"), std::string(payload_size, 'Q') + "\r\n");
        ASSERT_TRUE(run("umount " + place.string()));
        ASSERT_TRUE(loop.detach(device));
    }
    ASSERT_NO_FATAL_FAILURE(start_program());

    ASSERT_TRUE(unmount());
    const std::string first_device = loop.device;
    ASSERT_TRUE(loop.detach(first_device));
    ASSERT_EQ(loop.attach(other, first_device), first_device);
    ASSERT_TRUE(mount());
    const std::vector<std::string> others = keep_awake_files_in(loop.mount_point);
    expect_no_access("Another folder is at this place");
    EXPECT_EQ(keep_awake_files_in(loop.mount_point), others);

    // The other drive stays on the first device, so the drive gets another.
    ASSERT_TRUE(unmount());
    loop.device = loop.attach(image);
    ASSERT_FALSE(loop.device.empty());
    ASSERT_NE(loop.device, first_device);
    ASSERT_TRUE(mount());
    expect_accesses_again();
}

// One Orvane per folder is told by the folder, not by its inode number alone: ext4
// gives a removed folder's number to the next folder made, and an Orvane still
// running for the removed one (it shows the folder gone) must not keep a second
// from the new folder.
TEST(FolderClaim, ANewFolderAtARemovedOnesInodeNumberIsNotKeptByItsProgram) {
    using namespace std::chrono_literals;
    if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
    const TempFolder work{"claim"};
    const LoopDrive drive(work.path() / "drive.img", work.path() / "mnt");
    if (!drive.ok()) GTEST_SKIP() << drive.why_not();
    const TempFolder runtime{"runtime"};
    const auto start = [&](ChildProcess& program, const std::filesystem::path& folder) {
        write_file(folder / "Orvane.ini", "3600\r\n");
        ChildProcess::Options options;
        options.cwd = folder;
        options.environment = {
            {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", runtime.path().string()}};
        options.output_file = work.path() / (folder.filename().string() + ".log");
        return program.start({ORVANE_BINARY}, options);
    };
    const std::filesystem::path removed = drive.mount_point() / "Backups";
    std::filesystem::create_directory(removed);
    struct stat before {};
    ASSERT_EQ(stat(removed.c_str(), &before), 0);
    ChildProcess first;
    ASSERT_TRUE(start(first, removed));
    // It has claimed the folder once it has let go of it as its working directory.
    ASSERT_TRUE(wait_for(
        [&] { return std::filesystem::read_symlink("/proc/" + std::to_string(first.pid()) + "/cwd") == "/"; }));
    std::filesystem::remove_all(removed);

    const std::filesystem::path made = drive.mount_point() / "Photos";
    std::filesystem::create_directory(made);
    struct stat after {};
    ASSERT_EQ(stat(made.c_str(), &after), 0);
    if (after.st_ino != before.st_ino) GTEST_SKIP() << "ext4 gave the new folder another inode number here";
    ChildProcess second;
    ASSERT_TRUE(start(second, made));
    EXPECT_EQ(second.wait_for_exit(1s), -1) << "refused: " << second.output();
    EXPECT_TRUE(first.running());
    second.kill_now();
    first.kill_now();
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
