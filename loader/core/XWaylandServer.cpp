/*
 * Decides XWayland from the extension flag or any output name of "XWAYLAND" followed by one or
 * more digits only.
 */
#include "XWaylandServer.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsXWaylandOutputName(const std::string& name)
{
    const std::string prefix = "XWAYLAND";
    // The <= refuses the bare prefix, and "XWAYLAND-1" fails the digit test.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

bool IsXWaylandServer(const XServerTraits& traits)
{
    return traits.bXWaylandExtension ||
           std::any_of(traits.outputNames.begin(), traits.outputNames.end(), IsXWaylandOutputName);
}
