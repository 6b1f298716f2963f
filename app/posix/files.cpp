#include "app/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Turns a descriptor that open(2) gave without blocking into a buffered stream,
// once it is known to be a regular file. Closes the descriptor on any failure.
std::FILE* stream_on_regular(int fd, const char* mode, bool empty_first) {
    if (fd < 0) return nullptr;
    struct stat status {};
    const bool usable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // O_NONBLOCK only kept the open itself from waiting (a FIFO without a writer);
    // reads and writes on the file go back to blocking.
    const int flags = usable ? fcntl(fd, F_GETFL) : -1;
    if (!usable || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (empty_first && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    if (std::setvbuf(stream, nullptr, _IOFBF, file_stream_buffer) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

}  // namespace

std::FILE* open_regular_for_reading(const char* name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return stream_on_regular(fd, "r", false);
}

std::FILE* open_regular_for_rewrite(const char* name) {
    // No O_TRUNC: what the name stands for is checked before anything is emptied.
    const int fd = open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    return stream_on_regular(fd, "w", true);
}

void sync_to_drive(std::FILE* stream) {
    const int fd = fileno(stream);
    if (fd >= 0) fdatasync(fd);
}

}  // namespace orvane
