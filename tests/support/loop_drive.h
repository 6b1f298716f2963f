// A small ext4 drive: an image file on a loop device, formatted and mounted at a
// folder, that a test can unmount and mount again. Needs root and
// /dev/loop-control. Test thread only.
#pragma once

#include <filesystem>
#include <string>

namespace orvane::test {

class LoopDrive {
public:
    // Makes the image at image, a loop device over it and the file system, and
    // mounts it at mount_point (made if missing). ok() says whether all of it
    // worked; why_not() what did not.
    LoopDrive(const std::filesystem::path& image, const std::filesystem::path& mount_point);
    // Unmounts (lazily, if something still holds it) and lets the device go.
    ~LoopDrive();
    LoopDrive(const LoopDrive&) = delete;
    LoopDrive& operator=(const LoopDrive&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& mount_point() const { return mount_point_; }
    // umount(2) without force, as `umount` does it; false while the drive is busy.
    bool unmount();
    bool mount();

private:
    std::filesystem::path image_;
    std::filesystem::path mount_point_;
    std::string device_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace orvane::test
