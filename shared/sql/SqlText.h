#pragma once

#include <cstdint>
#include <string>

namespace sql {

// The text with every single quote doubled. A caller that puts a text into a condition writes it as
// "'" + quoteText(text) + "'".
std::string quoteText(const std::string& text);

// Seconds since 1970-01-01 UTC as local time, "%d-%m-%Y %H:%M, %a" (for example "01-01-1970 00:00, Thu"
// in UTC). Empty when the time cannot be converted or formatted.
std::string formatTime(int64_t seconds);

} // namespace sql
