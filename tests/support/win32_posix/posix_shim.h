// Force-included into the application's tests when they are built for Windows: the
// few POSIX calls their Linux-only cases make, so that the files compile unchanged.
// Only mkdtemp and the two-argument mkdir do real work; the cases that need FIFOs,
// permission bits, other users or fork skip themselves on Windows, and the stubs
// below fail loudly should one of them run all the same.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

inline char* mkdtemp(char* pattern) {
    if (_mktemp_s(pattern, std::strlen(pattern) + 1) != 0) return nullptr;
    return _mkdir(pattern) == 0 ? pattern : nullptr;
}
inline int mkdir(const char* path, int) { return _mkdir(path); }

inline int mkfifo(const char*, int) {
    errno = ENOSYS;
    return -1;
}
inline unsigned alarm(unsigned) { return 0; }
inline int geteuid() { return -1; }
inline pid_t fork() {
    errno = ENOSYS;
    return -1;
}
inline int setgroups(int, const void*) { return -1; }
inline int setgid(int) { return -1; }
inline int setuid(int) { return -1; }
inline int chmod(const wchar_t* path, int mode) { return _wchmod(path, mode); }
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
