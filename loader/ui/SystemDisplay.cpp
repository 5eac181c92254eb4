/*
 * Reads the display-related environment variables at each call and supplies two probes. One probe
 * tries an X connection through xcb, and the other connects to a Unix socket path. Neither probe
 * starts a window system library.
 */
#include "SystemDisplay.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "util/UniqueResource.h"

namespace {

std::optional<std::string> Variable(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable becomes nullopt, while a set but empty one stays an empty string.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

bool CanOpenX(const std::string& display)
{
    xcb_connection_t* pConnection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect never returns null; a failed connection is an object that reports its error.
    const bool bOpen = xcb_connection_has_error(pConnection) == 0;
    xcb_disconnect(pConnection);
    return bOpen;
}

bool CanOpenWayland(const std::string& socketPath)
{
    sockaddr_un address{};
    // sun_path must also hold the terminating zero, so a path as long as the array is refused
    // rather than cut short.
    if (socketPath.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The socket is closed when fd leaves scope.
    return fd.valid() && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

} // namespace

DisplayHost CurrentDisplayHost()
{
    DisplayHost host;
    host.qpaPlatform = Variable("QT_QPA_PLATFORM");
    host.display = Variable("DISPLAY");
    host.waylandDisplay = Variable("WAYLAND_DISPLAY");
    host.xdgRuntimeDir = Variable("XDG_RUNTIME_DIR");
    host.xdgSessionType = Variable("XDG_SESSION_TYPE");
    host.xdgCurrentDesktop = Variable("XDG_CURRENT_DESKTOP");
    return host;
}

DisplayProbes SystemDisplayProbes()
{
    return DisplayProbes{CanOpenX, CanOpenWayland};
}
