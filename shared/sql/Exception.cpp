/*
 * Stores the message by moving it into the only member.
 */
#include "sql/Exception.h"

#include <utility>

namespace sql {

Exception::Exception(std::string message) : m_strMessage(std::move(message)) {}

} // namespace sql
