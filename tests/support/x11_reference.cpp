#include "tests/support/x11_reference.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

namespace orvane::test {

std::optional<ReferencePicture> x11_reference_picture(const std::string& program, std::string& error) {
    XServer server(1024, 768);
    if (!server.ok()) {
        error = "Xvfb: " + server.error();
        return std::nullopt;
    }
    TempFolder folder;
    folder.write("Orvane.ini", "3600\r\n");
    ChildProcess run;
    if (!run.start({program}, server.display_name(), folder.path(), {{"WAYLAND_DISPLAY", std::nullopt}})) {
        error = "the program did not start";
        return std::nullopt;
    }
    const Window window = wait_for_window(server.display(), run.pid());
    if (window == 0) {
        error = "no window of the program on Xvfb";
        return std::nullopt;
    }
    ReferencePicture reference;
    if (!wait_for([&] {
            const std::optional<long> count = read_count(server.display(), window);
            if (!count) return false;
            reference.count = *count;
            return true;
        })) {
        error = "the program showed no count on Xvfb";
        return std::nullopt;
    }
    reference.picture = {320, 64, window_pixels(server.display(), window, 0, 0, 320, 64)};
    if (reference.picture.pixels.size() != 320U * 64U) {
        error = "the window's pixels could not be read";
        return std::nullopt;
    }
    return reference;
}

}  // namespace orvane::test
