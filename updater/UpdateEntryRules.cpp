/*
 * Name rules shared by the listing of pending files and the swap pass, all built on
 * kUpdateExtension.
 */
#include "UpdateEntryRules.h"

#include <cstring>

namespace updater {

bool isSkippedName(const std::string& name)
{
    // Emptiness is checked first, so name[0] is never read on an empty string.
    return name.empty() || name[0] == '.';
}

bool hasUpdateExtension(const std::string& name)
{
    const std::string::size_type dot = name.rfind('.');
    // "a.update.txt" does not count, since its last dot starts ".txt".
    return dot != std::string::npos && name.compare(dot, std::string::npos, kUpdateExtension) == 0;
}

std::string targetName(const std::string& updateName)
{
    const std::string::size_type length = std::strlen(kUpdateExtension);
    std::string target;
    target.reserve(updateName.size());
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type found = updateName.find(kUpdateExtension, start);
        // Appends the text before each occurrence and skips past it: "x.update" gives "x", while
        // ".update" gives an empty name, which UpdateSwapper::replace refuses.
        target.append(updateName, start, found == std::string::npos ? std::string::npos : found - start);
        if (found == std::string::npos) {
            return target;
        }
        start = found + length;
    }
}

} // namespace updater
