// Windows build of the application's tests: see tests/win32_posix/posix_shim.h.
#pragma once

#include <sys/types.h>

inline pid_t waitpid(pid_t, int*, int) { return -1; }
#define WIFEXITED(status) ((status) >= 0)
#define WEXITSTATUS(status) ((status)&0xFF)
