#pragma once

#include <cstdarg>
#include <string>

namespace general {

// The printf-style text of format and args, whatever its length: a first pass measures it, the second
// writes it into a buffer of that size. A null format gives an empty text; a format that vsnprintf
// rejects gives the format itself, so the caller's line is not lost. args is left untouched.
std::string formatText(const char* format, va_list args);

} // namespace general
