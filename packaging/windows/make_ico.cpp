// Writes packaging/windows/orvane.ico from the program's own icon, so that the
// Windows program and its Explorer icon show the window's picture:
//     win32_make_ico packaging/windows/orvane.ico
#include "packaging/windows/ico_file.h"
#include "screen/program_icon.h"

#include <cstdio>
#include <fstream>
#include <vector>

using namespace orvane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: win32_make_ico FILE.ico\n", stderr);
        return 2;
    }
    const auto& icon = program_icon();
    const std::string bytes = encode_ico(std::vector<std::uint32_t>(icon.begin(), icon.end()), program_icon_side);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "orvane: can not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
