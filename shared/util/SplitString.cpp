/*
 * Splits text on the whole delimiter and keeps only the non-empty pieces that follow any leading
 * delimiter characters.
 */
#include "util/SplitString.h"

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> vec;
    if (text.empty()) {
        return vec;
    }
    std::string::size_type start = text.find_first_not_of(delimiter);
    if (start == std::string::npos) {
        return vec;
    }
    // An empty delimiter never matches, so the rest of the text is one piece.
    while (start < text.size()) {
        const std::string::size_type next = delimiter.empty() ? std::string::npos : text.find(delimiter, start);
        if (next == std::string::npos) {
            vec.push_back(text.substr(start));
            break;
        }
        // Adjacent delimiters give next == start and add no piece: "a,,b" split on "," yields "a"
        // and "b".
        if (next > start) {
            vec.push_back(text.substr(start, next - start));
        }
        // A delimiter at the very end moves start to size, which ends the loop without adding an
        // empty piece.
        start = next + delimiter.size();
    }
    return vec;
}
