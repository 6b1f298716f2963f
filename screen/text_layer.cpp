// Placeholder until the text layer lands: with no screen open nothing is drawn.
#include "screen/screen.h"

int move_cursor(std::int32_t, std::int32_t) { return 1; }
void set_colours(std::int32_t, std::int32_t) {}
void print_text(std::string_view, bool) {}
