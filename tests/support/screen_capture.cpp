#include "tests/support/screen_capture.h"

#include "tests/support/temp_folder.h"

#include <filesystem>

namespace orvane::test {

std::optional<Picture> grab_sway(const WaylandCompositor& sway, const std::optional<Geometry>& part,
                                 std::string* error) {
    std::vector<std::string> command = {"grim", "-t", "ppm"};
    if (part)
        command.insert(command.end(), {"-g", std::to_string(part->x) + "," + std::to_string(part->y) + " " +
                                                 std::to_string(part->width) + "x" + std::to_string(part->height)});
    command.push_back("-");
    const Outcome outcome = run(command, sway.client_environment(), {}, 10s);
    std::optional<Picture> picture = outcome.exit_code == 0 ? read_ppm(outcome.out) : std::nullopt;
    if (!picture && error != nullptr) *error = "grim failed: " + outcome.err;
    return picture;
}

std::optional<Picture> grab_weston(const WaylandCompositor& weston, std::string* error) {
    // The screenshooter writes wayland-screenshot-<time>.png into its working folder.
    const TempFolder folder("shot");
    const Outcome outcome = run({"weston-screenshooter"}, weston.client_environment(), folder.path(), 10s);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().extension() == ".png") {
            std::optional<Picture> picture = read_png(read_file(entry.path()));
            if (!picture && error != nullptr) *error = "the screenshooter's PNG could not be read";
            return picture;
        }
    if (error != nullptr) *error = "weston-screenshooter wrote no picture: " + outcome.out + outcome.err;
    return std::nullopt;
}

}  // namespace orvane::test
