#include "Logger.h"

#include <cerrno> // program_invocation_short_name
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace general {

namespace {

// A few MB per file and a few files kept: the lines are rare, so this bounds the disk use without losing
// recent history.
constexpr std::size_t kMaxFileBytes = std::size_t{5} * 1024 * 1024;
constexpr std::size_t kMaxFiles = 3;

constexpr const char* kConsolePattern = "%Y-%m-%d %H:%M:%S.%e %v";
// The file holds both streams; the logger's name says which one a line went to.
constexpr const char* kFilePattern = "%Y-%m-%d %H:%M:%S.%e %n %v";

std::string programName()
{
    const char* name = program_invocation_short_name;
    return name != nullptr && *name != '\0' ? std::string(name) : std::string("general");
}

// The rotating file, or null when the folder cannot be made or the file cannot be opened. The path is
// made absolute now, because the sink reopens it by name when it rotates and the working folder may
// have changed by then.
spdlog::sink_ptr openFileSink(const std::string& logFolder, const std::string& fileName)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(logFolder, error);
    if (error) {
        return nullptr;
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        return nullptr;
    }
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((folder / fileName).string(), kMaxFileBytes,
                                                                           kMaxFiles);
        sink->set_pattern(kFilePattern);
        return sink;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<spdlog::logger> makeLogger(const char* name, spdlog::sink_ptr console, spdlog::sink_ptr file)
{
    // The console comes first: a sink that fails ends the write of that line, and the console must
    // still work when the file does not.
    std::vector<spdlog::sink_ptr> sinks;
    if (console) {
        console->set_pattern(kConsolePattern);
        sinks.push_back(std::move(console));
    }
    if (file) {
        sinks.push_back(std::move(file));
    }
    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    // Every line is flushed: they are few, and a crash must not lose the last ones.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

// The lines of a message: split at '\n', without a '\r' before it, trailing line ends dropped. An
// empty message is one empty line.
std::vector<std::string_view> splitLines(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

} // namespace

Logger& Logger::instance()
{
    // Never destroyed: a worker thread may still log while the process exits, and every line is already
    // flushed, so there is nothing left to do at exit.
    static Logger* const s_pLogger = new Logger("log", programName() + ".log");
    return *s_pLogger;
}

Logger::Logger(const std::string& logFolder, const std::string& fileName)
{
    const spdlog::sink_ptr file = openFileSink(logFolder, fileName);
    m_pOut = makeLogger("stdout", std::make_shared<spdlog::sinks::stdout_sink_mt>(), file);
    m_pErr = makeLogger("stderr", std::make_shared<spdlog::sinks::stderr_sink_mt>(), file);
    if (file) {
        for (const char* level : {"debug", "info", "warning", "error"}) {
            m_listFileOnly.push_back(makeLogger(level, nullptr, file));
        }
    }
}

Logger::~Logger() = default;

void Logger::write(Stream stream, const char* tag, std::string_view text)
{
    spdlog::logger& logger = stream == Stream::Out ? *m_pOut : *m_pErr;
    writeLines(logger, stream == Stream::Out ? spdlog::level::info : spdlog::level::err, tag, text);
}

void Logger::writeFile(Level level, const char* tag, std::string_view text)
{
    const auto index = static_cast<std::size_t>(level);
    if (index >= m_listFileOnly.size()) {
        return;
    }
    static constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::debug, spdlog::level::info,
                                                            spdlog::level::warn, spdlog::level::err};
    writeLines(*m_listFileOnly[index], kLevels[index], tag, text);
}

void Logger::writeLines(spdlog::logger& logger, int level, const char* tag, std::string_view text)
{
    const std::string prefix = tag != nullptr ? "[" + std::string(tag) + "] " : std::string();

    std::lock_guard<std::mutex> lock(m_mutexLines);
    for (const std::string_view line : splitLines(text)) {
        std::string whole = prefix;
        whole.append(line.data(), line.size());
        // The string_view overload writes the text as it is: braces in a message are not a format.
        logger.log(static_cast<spdlog::level::level_enum>(level), spdlog::string_view_t(whole.data(), whole.size()));
    }
}

} // namespace general
