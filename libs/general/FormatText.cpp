#include "FormatText.h"

#include <cstdio>

namespace general {

std::string formatText(const char* format, va_list args)
{
    if (format == nullptr) {
        return std::string();
    }
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        return std::string(format);
    }

    // One more byte for the NUL that vsnprintf always writes; the text itself may hold any bytes,
    // NUL included (a %c of 0), so its length comes from the first pass, not from strlen.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_list write;
    va_copy(write, args);
    std::vsnprintf(text.data(), text.size(), format, write);
    va_end(write);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace general
