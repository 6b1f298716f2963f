// Windows build of the application's tests: see tests/win32_posix/posix_shim.h.
#pragma once
