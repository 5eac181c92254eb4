// SplitString on any text and any delimiter of up to three bytes, compared with a second, independent
// reading of its rule: start at the first byte that is not in the delimiter, cut at every occurrence of
// the whole delimiter, keep the non-empty pieces.
//
// Input: one byte (its value modulo 4 is the delimiter's length), the delimiter, then the text.

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "util/SplitString.h"

namespace {

std::vector<std::string> expectedPieces(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size() && delimiter.find(text[start]) != std::string::npos) {
        ++start;
    }
    if (start == text.size()) {
        return pieces;
    }
    std::string piece;
    std::size_t i = start;
    while (i < text.size()) {
        if (!delimiter.empty() && text.compare(i, delimiter.size(), delimiter) == 0) {
            if (!piece.empty()) {
                pieces.push_back(piece);
            }
            piece.clear();
            i += delimiter.size();
        } else {
            piece += text[i];
            ++i;
        }
    }
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

std::string describe(const std::string& text, const std::string& delimiter)
{
    return "text \"" + fuzzsupport::printable(text) + "\" delimiter \"" + fuzzsupport::printable(delimiter) + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputReader input(data, size);
    const std::string delimiter = input.bytes(input.byte() % 4);
    const std::string text = input.rest();

    const std::vector<std::string> pieces = SplitString(text, delimiter);
    FUZZ_CHECK(pieces == expectedPieces(text, delimiter), describe(text, delimiter));
    for (const std::string& piece : pieces) {
        FUZZ_CHECK(!piece.empty(), describe(text, delimiter));
        FUZZ_CHECK(delimiter.empty() || piece.find(delimiter) == std::string::npos, describe(text, delimiter));
    }
    return 0;
}
