/*
 * Decides from environment values and two injected probes whether a display is reachable.
 * PlatformsToTry gives the plugin order, and WaylandSocketPath resolves the socket. CheckDisplay
 * walks that order and returns found at the first platform that answers. Otherwise it joins one
 * reason per platform into a single message.
 */
#include "DisplayCheck.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsSet(const std::optional<std::string>& variable)
{
    // Unset and empty both count as absent.
    return variable.has_value() && !variable->empty();
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A platform name without its options ("xcb:foo=1" is "xcb").
std::string PlatformName(const std::string& entry)
{
    return entry.substr(0, entry.find(':'));
}

bool IsWayland(const std::string& platform)
{
    // A prefix test, so names such as "wayland-egl" count as Wayland too.
    return platform.rfind("wayland", 0) == 0;
}

} // namespace

std::vector<std::string> PlatformsToTry(const DisplayHost& host)
{
    std::vector<std::string> platforms;
    if (IsSet(host.qpaPlatform)) {
        std::string::size_type start = 0;
        const std::string& list = *host.qpaPlatform;
        // The loop runs while start <= size, so the piece after the last ';' is read even when it
        // is empty; "xcb;;wayland" gives xcb and wayland, and empty pieces are dropped.
        while (start <= list.size()) {
            const std::string::size_type end = std::min(list.find(';', start), list.size());
            const std::string name = PlatformName(list.substr(start, end - start));
            if (!name.empty()) {
                platforms.push_back(name);
            }
            start = end + 1;
        }
        // A list of only separators or option-only pieces such as ";:x" yields nothing and falls
        // through to the session rules.
        if (!platforms.empty()) {
            return platforms;
        }
    }
    // On GNOME's Wayland session the library stays with xcb unless told otherwise.
    const bool bGnome = Lower(host.xdgCurrentDesktop.value_or(std::string())).find("gnome") != std::string::npos;
    if (host.xdgSessionType.value_or(std::string()) == "wayland" && !bGnome) {
        return {"wayland"};
    }
    return {"xcb"};
}

std::string WaylandSocketPath(const DisplayHost& host)
{
    if (!IsSet(host.waylandDisplay)) {
        return std::string();
    }
    const std::string& name = *host.waylandDisplay;
    // An absolute name is used as it is; name is not empty here because IsSet passed.
    if (name.front() == '/') {
        return name;
    }
    if (!IsSet(host.xdgRuntimeDir)) {
        return std::string();
    }
    return *host.xdgRuntimeDir + "/" + name;
}

DisplayVerdict CheckDisplay(const DisplayHost& host, const DisplayProbes& probes)
{
    std::vector<std::string> reasons;
    for (const std::string& platform : PlatformsToTry(host)) {
        if (platform == "xcb") {
            if (!IsSet(host.display)) {
                reasons.emplace_back("DISPLAY is not set");
            } else if (probes.canOpenX(*host.display)) {
                return DisplayVerdict{};
            } else {
                reasons.push_back("no X server answers at DISPLAY=" + *host.display);
            }
        } else if (IsWayland(platform)) {
            const std::string path = WaylandSocketPath(host);
            // Tested on the variable itself, so an unset WAYLAND_DISPLAY is told apart from a
            // missing XDG_RUNTIME_DIR, since both give an empty path.
            if (!IsSet(host.waylandDisplay)) {
                reasons.emplace_back("WAYLAND_DISPLAY is not set");
            } else if (path.empty()) {
                reasons.emplace_back("XDG_RUNTIME_DIR is not set, so WAYLAND_DISPLAY=" + *host.waylandDisplay +
                                     " cannot be found");
            } else if (probes.canOpenWayland(path)) {
                return DisplayVerdict{};
            } else {
                reasons.push_back("no Wayland compositor answers at " + path);
            }
        } else {
            // Any other platform name counts as found without probing.
            return DisplayVerdict{};
        }
    }

    std::string why;
    for (const std::string& reason : reasons) {
        // Places "; " between reasons and none before the first.
        why += why.empty() ? reason : "; " + reason;
    }
    DisplayVerdict verdict;
    verdict.bFound = false;
    verdict.strMessage = "loader: no display found (" + why +
                         "). Start Zanthora from a desktop session, or set DISPLAY (X11) or WAYLAND_DISPLAY "
                         "(Wayland) to a running one.";
    return verdict;
}
