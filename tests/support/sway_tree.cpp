#include "tests/support/sway_tree.h"

#include "tests/support/json_reader.h"

namespace orvane::test {

namespace {

Geometry geometry_of(const JsonValue& rect) {
    return {rect["x"].as_int(), rect["y"].as_int(), rect["width"].as_int(), rect["height"].as_int()};
}

bool is(const JsonValue& node, const ViewKey& key) {
    // Views have a pid; the outputs, workspaces and containers around them do not.
    if (node["pid"].is_null()) return false;
    if (!key.app_id.empty()) return node["app_id"].as_string() == key.app_id;
    return node["pid"].as_int() == key.pid;
}

const JsonValue* search(const JsonValue& node, const ViewKey& key) {
    if (is(node, key)) return &node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const JsonValue& child : node[children].items)
            if (const JsonValue* found = search(child, key)) return found;
    return nullptr;
}

}  // namespace

std::optional<SwayView> find_view(const std::string& tree_json, const ViewKey& key) {
    const std::optional<JsonValue> tree = parse_json(tree_json);
    if (!tree) return std::nullopt;
    const JsonValue* node = search(*tree, key);
    if (node == nullptr) return std::nullopt;
    SwayView view;
    view.app_id = (*node)["app_id"].as_string();
    view.title = (*node)["name"].as_string();
    view.pid = (*node)["pid"].as_int();
    view.rect = geometry_of((*node)["rect"]);
    const Geometry inside = geometry_of((*node)["window_rect"]);
    view.content = {view.rect.x + inside.x, view.rect.y + inside.y, inside.width, inside.height};
    view.geometry = geometry_of((*node)["geometry"]);
    view.fullscreen_mode = (*node)["fullscreen_mode"].as_int();
    view.focused = (*node)["focused"].boolean;
    view.visible = (*node)["visible"].boolean;
    view.shell = (*node)["shell"].as_string();
    return view;
}

std::optional<SwayView> find_view(const WaylandCompositor& sway, const ViewKey& key) {
    return find_view(sway.tree(), key);
}

std::optional<SwayOutput> first_output(const WaylandCompositor& sway) {
    const Outcome outcome = sway.swaymsg({"-r", "-t", "get_outputs"});
    const std::optional<JsonValue> outputs = parse_json(outcome.out);
    if (outcome.exit_code != 0 || !outputs || outputs->items.empty()) return std::nullopt;
    const JsonValue& first = outputs->items.front();
    return SwayOutput{first["name"].as_string(), geometry_of(first["rect"]), first["scale"].number};
}

}  // namespace orvane::test
