#pragma once

#include <string>
#include <vector>

namespace zdb {

// Exit codes of zanthora-db.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // the command could not be done (file exists, no such key, database error)
constexpr int kExitUsage = 2;  // the command line is wrong
constexpr int kExitBusy = 3;   // check: another program holds the file locked; nothing is known to be wrong

// One parsed command line of zanthora-db.
class CommandLine
{
public:
    enum class Action
    {
        Help,
        InitConfig,
        InitResdata,
        Get,
        GetInt,
        Set,
        SetInt,
        List,
        Check,
    };

    // Fills a command line from the arguments after the program name. False, with the reason in
    // error, when they do not make a valid command.
    static bool parse(const std::vector<std::string>& args, CommandLine& line, std::string& error);

    static const char* usage();

    Action action = Action::Help;
    std::string file;
    std::string key;
    std::string value;    // set: the text; set-int: the number as given
    long long number = 0; // set-int
    std::string siteBase; // init-config, without a trailing '/'
    std::string version;  // init-config
    bool force = false;   // init-config, init-resdata: replace an existing file

private:
    bool parseOptions(const std::vector<std::string>& options, std::string& error);
};

} // namespace zdb
