// A small, tolerant reader of JSON text into a tree of values, for what tools such
// as swaymsg print. Any thread: it touches nothing shared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::test {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string string;  // UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member called key, or a null value when there is none (or this is no object).
    const JsonValue& operator[](std::string_view key) const;
    bool is_null() const { return kind == Kind::null; }
    // The number as an int (0 when it is none), the string ("" when it is none).
    int as_int() const { return kind == Kind::number ? static_cast<int>(number) : 0; }
    const std::string& as_string() const { return string; }
};

// The value of the whole text, or nullopt when it is not JSON.
std::optional<JsonValue> parse_json(std::string_view text);

}  // namespace orvane::test
