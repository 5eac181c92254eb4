#include "LauncherEnvironment.h"

#include <sstream>
#include <vector>

namespace {

// True when flags hold flag, or for a flag ending in '=', any value of it.
bool HasFlag(const std::string& flags, const std::string& flag)
{
    const std::string name = flag.substr(0, flag.find('=') == std::string::npos ? flag.size() : flag.find('=') + 1);
    const bool bValued = name.size() < flag.size();
    std::istringstream words(flags);
    std::string word;
    while (words >> word) {
        if (word == flag || (bValued && word.rfind(name, 0) == 0)) {
            return true;
        }
    }
    return false;
}

bool IsSet(const std::optional<std::string>& variable)
{
    return variable.has_value() && !variable->empty();
}

const std::string kSoftwareQuickBackend = "software";

} // namespace

LauncherEnvironment DecideLauncherEnvironment(const LauncherHost& host)
{
    LauncherEnvironment environment;

    std::vector<std::string> needed;
    if (host.bRoot) {
        needed.emplace_back("--no-sandbox");
    }
    if (!host.bHasRenderNode) {
        needed.emplace_back("--disable-gpu");
    }
    // The engine's own log lines go to standard error, which is the player's console; only fatal ones
    // stay. The launcher logs what matters of a page load itself.
    needed.emplace_back("--log-level=3");
    std::string flags = host.chromiumFlags.value_or(std::string());
    bool bChanged = false;
    for (const std::string& flag : needed) {
        if (!HasFlag(flags, flag)) {
            flags += flags.empty() ? flag : " " + flag;
            bChanged = true;
        }
    }
    if (bChanged) {
        environment.chromiumFlags = flags;
    }

    if (!IsSet(host.qpaPlatform) && IsSet(host.waylandDisplay) && IsSet(host.display)) {
        environment.qpaPlatform = "xcb";
    }

    if (!host.bHasRenderNode) {
        const bool bOwnBackend = IsSet(host.quickBackend);
        if (!bOwnBackend) {
            environment.quickBackend = kSoftwareQuickBackend;
        }
        if ((!bOwnBackend || *host.quickBackend == kSoftwareQuickBackend) && !IsSet(host.xcbGlIntegration)) {
            environment.xcbGlIntegration = "none";
        }
    }
    return environment;
}

std::string LauncherFolder(const std::string& executablePath)
{
    const std::string::size_type slash = executablePath.rfind('/');
    return slash == std::string::npos ? std::string() : executablePath.substr(0, slash + 1);
}
