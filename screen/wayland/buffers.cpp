// wl_shm buffers, one memfd each, released by the compositor's release event.
// Window thread only.
#include "screen/wayland/buffers.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace orvane::screen {

namespace {

void buffer_released(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->held = false; }

const wl_buffer_listener buffer_listener = {.release = buffer_released};

void destroy_buffer(ShmBuffer& buffer) {
    if (buffer.buffer != nullptr) wl_buffer_destroy(buffer.buffer);
    if (buffer.pixels != nullptr) munmap(buffer.pixels, buffer.size);
    buffer = ShmBuffer{};
}

bool create_buffer(ShmBuffer& buffer, wl_shm* shm, int width, int height, int stride) {
    const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd = memfd_create("orvane-picture", MFD_CLOEXEC);
    if (fd < 0) return false;
    int result = 0;
    do {
        result = ftruncate(fd, static_cast<off_t>(size));
    } while (result < 0 && errno == EINTR);
    void* pixels = result == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    // The compositor has its own copy of the descriptor once the request is made.
    close(fd);
    buffer.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    buffer.pixels = static_cast<std::uint8_t*>(pixels);
    buffer.size = size;
    if (buffer.buffer == nullptr) {
        destroy_buffer(buffer);
        return false;
    }
    wl_buffer_add_listener(buffer.buffer, &buffer_listener, &buffer);
    return true;
}

}  // namespace

int choose_buffer(const std::array<bool, most_buffers>& held, int count, int last) {
    count = std::clamp(count, 0, most_buffers);
    if (count == 0) return -1;
    for (int step = 1; step <= count; ++step) {
        const int i = ((last < 0 ? -1 : last) + step) % count;
        if (!held[static_cast<std::size_t>(i)]) return i;
    }
    return -1;
}

RowBand join_bands(RowBand a, RowBand b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

bool add_buffer(BufferSet& set, wl_shm* shm, int framebuffer_rows) {
    if (set.count >= most_buffers || set.width <= 0 || set.height <= 0) return false;
    ShmBuffer& buffer = set.buffers[static_cast<std::size_t>(set.count)];
    if (!create_buffer(buffer, shm, set.width, set.height, set.stride)) return false;
    // A new buffer is black: every row of the picture is still to go into it.
    buffer.behind = {0, framebuffer_rows - 1};
    ++set.count;
    return true;
}

bool make_buffers(BufferSet& set, wl_shm* shm, int width, int height, int framebuffer_rows) {
    destroy_buffers(set);
    set.width = width;
    set.height = height;
    set.stride = width * 4;
    if (add_buffer(set, shm, framebuffer_rows) && add_buffer(set, shm, framebuffer_rows)) return true;
    destroy_buffers(set);
    return false;
}

void destroy_buffers(BufferSet& set) {
    for (ShmBuffer& buffer : set.buffers) destroy_buffer(buffer);
    set.count = 0;
    set.last = -1;
}

int free_buffer(const BufferSet& set) {
    std::array<bool, most_buffers> held{};
    for (int i = 0; i < set.count; ++i)
        held[static_cast<std::size_t>(i)] = set.buffers[static_cast<std::size_t>(i)].held;
    return choose_buffer(held, set.count, set.last);
}

}  // namespace orvane::screen
