#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace general {

// Writes whole log lines to a console stream and to a rotating file. Each line carries the local time,
// the tag where there is one, and the text. Any thread may call write(): the lines of one message are
// written together and never interleave with another message's.
class Logger
{
public:
    enum class Stream
    {
        Out, // standard output
        Err, // standard error
    };

    // The process-wide logger, made on first use. Its file is log/<program name>.log under the working
    // folder of that moment (one file per program, so that loader and quorrel never rotate each other's
    // file).
    static Logger& instance();

    // Lines go to the console streams and, when the folder exists or can be made and the file opened,
    // also to logFolder/fileName. Without the file the console lines still work.
    Logger(const std::string& logFolder, const std::string& fileName);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The levels of lines that go to the file only (in the order of general::LogLevel); the level's name
    // stands where a console line has its stream's name.
    enum class Level
    {
        Debug,
        Info,
        Warning,
        Error,
    };

    // tag may be null (no tag). Each line of text becomes one log line; line ends at the end of the
    // text do not make empty lines.
    void write(Stream stream, const char* tag, std::string_view text);
    // The same into the file alone; without the file the lines are dropped.
    void writeFile(Level level, const char* tag, std::string_view text);

private:
    void writeLines(spdlog::logger& logger, int level, const char* tag, std::string_view text);

    std::shared_ptr<spdlog::logger> m_pOut;
    std::shared_ptr<spdlog::logger> m_pErr;
    // One per Level, in its order; empty without the file.
    std::vector<std::shared_ptr<spdlog::logger>> m_listFileOnly;
    std::mutex m_mutexLines; // keeps the lines of one message together across both streams
};

} // namespace general
