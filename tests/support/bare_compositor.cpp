#include "tests/support/bare_compositor.h"

#include "tests/support/unix_listener.h"

#include <string>
#include <unistd.h>
#include <wayland-server.h>
#include <xdg-shell-client-protocol.h>

namespace orvane::test {

namespace {

// A bound global gets an object with no requests served: the client refuses the
// compositor before it asks anything of it.
void bind_bare(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    const auto* interface = static_cast<const wl_interface*>(data);
    if (wl_resource_create(client, interface, static_cast<int>(version), id) == nullptr)
        wl_client_post_no_memory(client);
}

int serve(int socket_fd, BareCompositor::Offers offers) {
    wl_display* display = wl_display_create();
    if (display == nullptr || wl_display_add_socket_fd(display, socket_fd) != 0) return 1;
    wl_global_create(display, &wl_compositor_interface, 4, const_cast<wl_interface*>(&wl_compositor_interface),
                     bind_bare);
    if (offers == BareCompositor::Offers::no_xdg_shell) {
        wl_display_init_shm(display);
    } else {
        wl_global_create(display, &xdg_wm_base_interface, 1, const_cast<wl_interface*>(&xdg_wm_base_interface),
                         bind_bare);
    }
    wl_display_run(display);
    return 0;
}

}  // namespace

BareCompositor::BareCompositor(Offers offers) {
    if (runtime_.path().empty()) return;
    // Listening before the server starts: a client that comes at once waits for it.
    const int fd = listen_on_unix_socket((runtime_.path() / "wayland-0").string(), SocketName::file);
    if (fd < 0) return;
    ok_ = server_.start_forked([fd, offers] { return serve(fd, offers); });
    close(fd);
}

BareCompositor::~BareCompositor() { server_.kill_now(); }

}  // namespace orvane::test
