#include "app/settings_file.h"

#include "app/app_state.h"
#include "app/file_layer.h"
#include "app/number_text.h"

#include <cstdio>

namespace orvane {

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string read_first_field(std::string_view file_name, FileLinks links, bool* opened) {
    std::FILE* file = open_for_reading(file_name, links);
    if (opened != nullptr) *opened = file != nullptr;
    if (file == nullptr) return {};
    std::string field;
    int c = std::getc(file);
    for (std::size_t skipped = 0; c != EOF && is_blank(c);) {
        // Every byte within the limit was a blank: the field is empty.
        c = ++skipped < leading_blank_limit ? std::getc(file) : EOF;
    }
    // A read error reads as the end of the file: getc gives EOF for both.
    const bool quoted = c == '"';
    if (quoted) c = std::getc(file);
    while (c != EOF && c != '\r' && c != '\n' && field.size() < first_field_limit) {
        if (quoted ? c == '"' : c == ',') break;
        field.push_back(static_cast<char>(c));
        if (field.size() < first_field_limit) c = std::getc(file);
    }
    close_file(file);
    if (const std::size_t nul = field.find('\0'); nul != std::string::npos) field.resize(nul);
    return field;
}

std::int32_t load_access_interval() {
    app_state.settings_text = read_first_field(settings_file_name);
    return round_to_int32(text_to_number(app_state.settings_text));
}

}  // namespace orvane
