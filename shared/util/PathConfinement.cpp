/*
 * Refuses a name that has a NUL byte, a leading slash or backslash, a drive-letter prefix or any
 * ".." piece, so that it stays under our folder.
 */
#include "util/PathConfinement.h"

namespace {

bool startsWithDriveLetter(const std::string& name)
{
    if (name.size() < 2 || name[1] != ':') {
        return false;
    }
    const char letter = name[0];
    return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
}

bool hasParentPiece(const std::string& name)
{
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        // Only a whole piece counts: in "a/..b" the piece "..b" is longer than ".." and passes.
        if (name.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

bool StaysInsideFolder(const std::string& name)
{
    if (name.find('\0') != std::string::npos) {
        return false;
    }
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
        return false;
    }
    return !startsWithDriveLetter(name) && !hasParentPiece(name);
}
