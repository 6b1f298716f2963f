// Placeholder until the window lands: no screen ever opens.
#include "screen/screen.h"

void set_window_title(std::string_view) {}
int open_screen(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 1; }
void close_screen() {}
bool screen_connection_lost() { return false; }
void ring_bell() {}
