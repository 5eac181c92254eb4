// The exported functions of libgeneral.so: thin fronts over Logger and FieldAccess. No exception
// leaves the library; a failure inside is a line on standard error and the fallback result.
#include "general.h"

#include <cstdarg>
#include <exception>

#include "FieldAccess.h"
#include "FieldQuery.h"
#include "FormatText.h"
#include "Logger.h"

namespace general {

namespace {

// Long enough to ride out another program's short write, short enough that a stuck lock does not
// hang the caller's start-up.
constexpr int kBusyTimeoutMs = 3000;

void reportError(const std::string& line)
{
    Logger::instance().write(Logger::Stream::Err, nullptr, line);
}

void writeLine(Logger::Stream stream, const char* tag, const char* format, va_list args)
{
    try {
        Logger::instance().write(stream, tag, formatText(format, args));
    } catch (const std::exception&) {
        // Out of memory while logging: the line is lost, the caller goes on.
    }
}

FieldAccess accessTo(const char* databaseFile)
{
    return FieldAccess(databaseFile != nullptr ? databaseFile : "", kBusyTimeoutMs, reportError);
}

void reportException(const std::exception& error)
{
    try {
        reportError(std::string("general: ") + error.what());
    } catch (const std::exception&) {
    }
}

} // namespace

void outputstring(const char* tag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(Logger::Stream::Out, tag, format, args);
    va_end(args);
}

void outputstdout(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(Logger::Stream::Out, nullptr, format, args);
    va_end(args);
}

void outputstderror(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(Logger::Stream::Err, nullptr, format, args);
    va_end(args);
}

void outputlog(LogLevel level, const char* tag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        Logger::instance().writeFile(static_cast<Logger::Level>(level), tag, formatText(format, args));
    } catch (const std::exception&) {
        // As writeLine: the line is lost, the caller goes on.
    }
    va_end(args);
}

int getSQLiteFieldInt(const char* databaseFile, const char* table, sql::Field* definition, const char* field,
                      const char* condition)
{
    try {
        return accessTo(databaseFile).readInt(FieldQuery(table, definition, field, condition));
    } catch (const std::exception& error) {
        reportException(error);
        return 0;
    }
}

std::string getSQLiteFieldStr(const char* databaseFile, const char* table, sql::Field* definition, const char* field,
                              const char* condition)
{
    try {
        return accessTo(databaseFile).readText(FieldQuery(table, definition, field, condition));
    } catch (const std::exception& error) {
        reportException(error);
        return std::string();
    }
}

bool setSQLiteFieldStr(const char* databaseFile, const char* table, sql::Field* definition, const char* field,
                       const char* condition, const char* value)
{
    try {
        if (value == nullptr) {
            reportError("general: cannot write a null value");
            return false;
        }
        return accessTo(databaseFile).writeText(FieldQuery(table, definition, field, condition), value);
    } catch (const std::exception& error) {
        reportException(error);
        return false;
    }
}

} // namespace general
