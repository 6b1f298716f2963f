#include "tests/support/wayland_compositor.h"

#include "tests/support/wait.h"

#include <csignal>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::test {

namespace {

// The first line of a file, "" while it is not there.
std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

WaylandCompositor::~WaylandCompositor() { stop(); }

bool WaylandCompositor::fail(const std::string& why) {
    error_ = why;
    return false;
}

// The tools there, the runtime folder the compositor's user's own (mode 0700, as
// libwayland wants it), and the command prefix that drops root.
bool WaylandCompositor::prepare(const std::vector<std::string>& tools) {
    if (process_.pid() > 0) return fail("the compositor is already running");
    for (const std::string& tool : tools)
        if (!have_command(tool)) return fail(tool + " is not installed (scripts/install-deps test installs it)");
    const std::string dir = runtime_.path().string();
    as_user_.clear();
    if (getuid() == 0) {
        if (!have_command("setpriv")) return fail("setpriv is not installed, and the compositor refuses root");
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) return fail("no unprivileged user nobody to run the compositor as");
        if (chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return fail("the runtime folder can not be given");
        // The death signal is set after the change of user, which clears it: the
        // compositor goes with the test even when the test dies.
        as_user_ = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                    "--clear-groups", "--pdeathsig=KILL"};
    }
    if (chmod(dir.c_str(), 0700) != 0) return fail("the runtime folder's mode can not be set");
    return true;
}

bool WaylandCompositor::launch(std::vector<std::string> command, const EnvChanges& environment) {
    command.insert(command.begin(), as_user_.begin(), as_user_.end());
    ChildProcess::Options options;
    options.cwd = runtime_.path();
    options.output_file = log_file();
    options.environment = environment;
    if (trace_protocol_) options.environment["WAYLAND_DEBUG"] = "server";
    options.environment["XDG_RUNTIME_DIR"] = runtime_.path().string();
    options.environment["HOME"] = runtime_.path().string();
    // Nothing of a desktop the test itself may run under.
    for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "SWAYSOCK", "XDG_CONFIG_HOME"})
        options.environment[name] = std::nullopt;
    if (!process_.start(command, options)) return fail(command.front() + " did not start");
    return true;
}

bool WaylandCompositor::start_sway(const SwaySetup& setup) {
    std::vector<std::string> tools = {"sway", "swaymsg"};
    if (setup.xwayland) tools.insert(tools.end(), {"Xwayland", "xhost"});
    if (!prepare(tools)) return false;
    const std::filesystem::path dir = runtime_.path();
    const std::filesystem::path ready = dir / "ready";
    {
        // sway hands its children the names of its sockets (and of XWayland's
        // display): the exec line writes them down once they are there, which is
        // when clients can connect. XWayland starts with its first X client, the
        // xhost that lets this test's user in.
        const passwd* self = getpwuid(getuid());
        std::ofstream config(dir / "config");
        config << (setup.xwayland ? "xwayland enable\n" : "xwayland disable\n");
        for (const std::string& line : setup.config_lines) config << line << "\n";
        config << "exec sh -c '";
        if (setup.xwayland)
            config << "{ [ -z \"$DISPLAY\" ] || xhost +si:localuser:" << (self != nullptr ? self->pw_name : "root")
                   << " >/dev/null; }; ";
        config << "echo \"$WAYLAND_DISPLAY $SWAYSOCK $DISPLAY\" > " << dir.string() << "/ready.new && mv "
               << dir.string() << "/ready.new " << ready.string() << "'\n";
    }
    chmod((dir / "config").c_str(), 0644);
    if (!launch({"sway", "-c", (dir / "config").string()},
                {{"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}}))
        return false;
    std::string line;
    wait_for([&] { return !(line = first_line(ready)).empty() || !process_.running(); }, 20s);
    std::istringstream words(line);
    words >> socket_ >> swaysock_ >> x_display_;
    if (socket_.empty() || swaysock_.empty() || (setup.xwayland && x_display_.empty())) {
        // The compositor can not run here (no shared memory for its buffers, a
        // sandbox that forbids its sockets): say why.
        const std::string why =
            std::string(setup.xwayland ? "sway with XWayland" : "sway") + " did not start here: " + log_tail(600);
        stop();
        return fail(why);
    }
    if (!setup.xwayland) x_display_.clear();
    keyboard_ = std::make_unique<VirtualKeyboard>(socket_path());
    if (!keyboard_->ok()) {
        const std::string why = "sway's seat keyboard: " + keyboard_->error();
        stop();
        return fail(why);
    }
    return true;
}

bool WaylandCompositor::start_weston() {
    if (!prepare({"weston"})) return false;
    socket_ = "wayland-orvane";
    // --debug offers the screenshooter, which the picture is taken with.
    if (!launch({"weston", "--backend=headless-backend.so", "--use-pixman", "--socket=" + socket_, "--debug",
                 "--idle-time=0", "--no-config"},
                {}))
        return false;
    // Clients can connect once its socket is there.
    const std::filesystem::path socket = runtime_.path() / socket_;
    wait_for([&] { return std::filesystem::exists(socket) || !process_.running(); }, 20s);
    if (!std::filesystem::exists(socket)) {
        const std::string why = "weston did not start here: " + log_tail(600);
        stop();
        socket_.clear();
        return fail(why);
    }
    return true;
}

EnvChanges WaylandCompositor::client_environment() const {
    EnvChanges environment = {
        {"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtime_.path().string()}, {"WAYLAND_SOCKET", std::nullopt}};
    if (!swaysock_.empty())
        environment["SWAYSOCK"] = swaysock_;
    else
        environment["SWAYSOCK"] = std::nullopt;
    if (!x_display_.empty())
        environment["DISPLAY"] = x_display_;
    else
        environment["DISPLAY"] = std::nullopt;
    return environment;
}

std::string WaylandCompositor::socket_path() const { return (runtime_.path() / socket_).string(); }

Outcome WaylandCompositor::swaymsg(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"swaymsg", "-s", swaysock_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command, client_environment(), {}, 10s);
}

std::string WaylandCompositor::tree() const {
    const Outcome outcome = swaymsg({"-r", "-t", "get_tree"});
    return outcome.exit_code == 0 ? outcome.out : std::string();
}

std::string WaylandCompositor::log_tail(std::size_t bytes) const {
    std::string text = read_file(log_file());
    if (text.size() > bytes) text = text.substr(text.size() - bytes);
    return text;
}

void WaylandCompositor::kill_now() {
    process_.kill_now();
    keyboard_.reset();
}

void WaylandCompositor::stop() {
    keyboard_.reset();
    // Asked to end, sway takes XWayland along and removes its sockets and locks.
    if (process_.running()) {
        process_.signal(SIGTERM);
        process_.wait_for_exit(5s);
    }
    process_.kill_now();
}

}  // namespace orvane::test
