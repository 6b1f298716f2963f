#include "tests/support/loop_drive.h"

#include "tests/support/child_process.h"

#include <sys/mount.h>
#include <unistd.h>

namespace orvane::test {

LoopDrive::LoopDrive(const std::filesystem::path& image, const std::filesystem::path& mount_point)
    : image_(image), mount_point_(mount_point) {
    if (geteuid() != 0) {
        why_not_ = "loop devices and mounts need root";
        return;
    }
    if (access("/dev/loop-control", R_OK | W_OK) != 0) {
        why_not_ = "no /dev/loop-control here";
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(mount_point_, ignored);
    const Outcome made = run({"truncate", "-s", "16M", image_.string()});
    const Outcome loop = made.exit_code == 0 ? run({"losetup", "--find", "--show", image_.string()}) : made;
    const std::string device = loop.out.substr(0, loop.out.find('\n'));
    if (loop.exit_code != 0 || device.rfind("/dev/loop", 0) != 0) {
        why_not_ = "no loop device could be set up here: " + loop.err;
        return;
    }
    device_ = device;
    const Outcome format = run({"mkfs.ext4", "-q", "-F", device_});
    if (format.exit_code != 0) {
        why_not_ = "mkfs.ext4 failed: " + format.err;
        return;
    }
    if (!mount()) why_not_ = "the drive could not be mounted at " + mount_point_.string();
}

LoopDrive::~LoopDrive() {
    if (mounted_ && umount2(mount_point_.c_str(), 0) != 0) umount2(mount_point_.c_str(), MNT_DETACH);
    if (!device_.empty()) run({"losetup", "-d", device_});
}

bool LoopDrive::unmount() {
    if (!mounted_) return true;
    mounted_ = umount2(mount_point_.c_str(), 0) != 0;
    return !mounted_;
}

bool LoopDrive::mount() {
    if (!mounted_) mounted_ = ::mount(device_.c_str(), mount_point_.c_str(), "ext4", 0, nullptr) == 0;
    return mounted_;
}

}  // namespace orvane::test
