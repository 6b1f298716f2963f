// Screenshot helper for tools/screenshot: runs the program on a private Xvfb in a
// fresh folder whose Orvane.ini holds 1, waits for the first access to show, and
// writes the window's inside as a PNG.
//   window_grab <orvane> <out.png>
#include "packaging/png_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/support/window_inspection.h"
#include "tests/support/x_server.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace orvane::test;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window_grab <orvane> <out.png>\n", stderr);
        return 2;
    }
    XServer server(1024, 768);
    if (!server.ok()) {
        std::fprintf(stderr, "orvane: window_grab: %s\n", server.error().c_str());
        return 1;
    }
    TempFolder folder;
    folder.write("Orvane.ini", "1\r\n");
    ChildProcess program;
    // The program starts in the folder: a relative path would no longer lead to it.
    const std::string orvane = std::filesystem::absolute(argv[1]).string();
    if (!program.start({orvane}, server.display_name(), folder.path())) return 1;
    Display* display = server.display();
    const Window window = wait_for_window(display, program.pid());
    if (window == 0) {
        std::fputs("orvane: window_grab: no window\n", stderr);
        return 1;
    }
    // The first access has shown once the count's row holds white.
    const bool shown = wait_for(
        [&] {
            const auto cell = cell_pixels(display, window, 5, 2);
            return std::find(cell.begin(), cell.end(), 0xFFFFFFu) != cell.end();
        },
        std::chrono::seconds(10));
    if (!shown) {
        std::fputs("orvane: window_grab: the first access did not show\n", stderr);
        return 1;
    }
    const Geometry inside = window_geometry(display, window);
    orvane::packaging::Picture picture{inside.width, inside.height, window_pixels(display, window)};
    for (std::uint32_t& p : picture.argb) p |= 0xFF000000u;
    const std::vector<std::uint8_t> png = orvane::packaging::encode_png(picture);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return png.empty() || !out ? 1 : 0;
}
