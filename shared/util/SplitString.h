#pragma once

#include <string>
#include <vector>

// Splits text on every occurrence of the whole delimiter and keeps only the non-empty pieces.
// Splitting starts at the first character that does not occur in the delimiter, so leading
// delimiter characters never make a piece. An empty text gives no pieces.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);
