#pragma once

#include <string>

namespace sql {

// The one exception type of the table layer. It carries only its message, derives from nothing and is
// thrown and caught by value; callers log the message and carry on.
class Exception
{
public:
    explicit Exception(std::string message);

    const std::string& message() const { return m_strMessage; }

private:
    std::string m_strMessage;
};

} // namespace sql
