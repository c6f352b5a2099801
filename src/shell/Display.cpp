/*
 * Decides before Qt starts whether the windows can open. A chosen Qt platform or a Wayland session
 * is accepted as it is. Otherwise DISPLAY must be set, and a local X display must accept a
 * connection on its socket.
 */
#include "shell/Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace gavlin {

namespace {

const char* const kNoDisplay =
    "no display: the windows need a desktop session; the commands in 'gavlin --help' run without one";

// A variable that is unset and one that is empty both count as not set.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// For an abstract socket the name starts after a leading zero byte, already present in the zeroed
// address, and the length covers only the bytes used; only whether connect succeeds matters, so
// the socket is closed at once.
bool ConnectUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // A name too long for sun_path gives false instead of being cut short.
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// A local X display (":N" or ":N.S") answers on its socket; remote and
// forwarded displays are left to the toolkit.
bool LocalDisplayAnswers(const std::string& display) {
    // "host:0", an empty value, or ":" with no digits is left to the toolkit.
    if (display.empty() || display[0] != ':') return true;
    std::string number;
    for (std::size_t i = 1; i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i)
        number += display[i];
    if (number.empty()) return true;
    // ":1.0" gives the digits "1" and the socket /tmp/.X11-unix/X1, tried first as an abstract
    // name and then as a file.
    const std::string socket = "/tmp/.X11-unix/X" + number;
    return ConnectUnix(socket, true) || ConnectUnix(socket, false);
}

}  // namespace

std::optional<std::string> MissingDisplay() {
    if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY")) return std::nullopt;
    if (!Set("DISPLAY")) return std::string(kNoDisplay);
    const std::string display = std::getenv("DISPLAY");
    if (!LocalDisplayAnswers(display))
        return "no display: the X display " + display +
               " does not answer; the windows need a desktop session; the commands in 'gavlin --help' run "
               "without one";
    return std::nullopt;
}

}  // namespace gavlin
