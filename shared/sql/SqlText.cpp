#include "sql/SqlText.h"

#include <ctime>

namespace sql {

std::string quoteText(const std::string& text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    for (const char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted;
}

std::string formatTime(int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r rather than localtime: download workers may format times while the main thread does.
    if (localtime_r(&time, &local) == nullptr) {
        return std::string();
    }
    char buffer[128];
    const std::size_t length = std::strftime(buffer, sizeof(buffer), "%d-%m-%Y %H:%M, %a", &local);
    return std::string(buffer, length);
}

} // namespace sql
