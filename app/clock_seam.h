// The platform's steady clock as the application reads it. Application thread only.
#pragma once

// Seconds from a fixed origin (the system's boot on Linux), never going back, with
// the clock's full resolution. The origin keeps readings far below 2^31 seconds.
double read_steady_seconds();
