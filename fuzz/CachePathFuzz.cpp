// The cache-path confinement of request names: any name, as it arrives in a request frame.
//
// A name is accepted only when none of its pieces (both "/" and the backslash separate) is "..", and
// only when it has none of the forms that the file calls would read differently (absolute, a drive
// letter, a NUL byte). The rule is written here a second time, byte by byte, so that the two can
// disagree.
//
// Input: the name, all of it.

#include <cstdint>
#include <string>

#include "CachePath.h"
#include "FuzzSupport.h"

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// True when no piece is "..". Even "a/../b" is refused: a folder of the cache may be a link elsewhere.
bool walkStaysInside(const std::string& name)
{
    std::string piece;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || isSeparator(name[i])) {
            if (piece == "..") {
                return false;
            }
            piece.clear();
        } else {
            piece += name[i];
        }
    }
    return true;
}

bool hasDriveLetter(const std::string& name)
{
    const auto c = static_cast<unsigned char>(name.empty() ? 0 : name[0]);
    return name.size() >= 2 && name[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputReader input(data, size);
    const std::string name = input.rest();
    // Described only when a property fails.
    const auto what = [&] { return "name \"" + fuzzsupport::printable(name) + "\""; };

    FUZZ_CHECK(CachePath::forName(name) == "res/" + name, what());

    const bool expected = name.find('\0') == std::string::npos && (name.empty() || !isSeparator(name[0])) &&
                          !hasDriveLetter(name) && walkStaysInside(name);
    FUZZ_CHECK(CachePath::isConfined(name) == expected, what());
    return 0;
}
