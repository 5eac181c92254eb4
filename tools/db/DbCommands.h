#pragma once

#include <ostream>
#include <string>

#include "CommandLine.h"

namespace zdb {

// Carries out one command of zanthora-db. Results go to out, failures to err as one line each; the
// return value is the program's exit status. Every value reaches SQLite as a bound parameter.
class DbCommands
{
public:
    DbCommands(std::ostream& out, std::ostream& err);

    int run(const CommandLine& line);

private:
    int initConfig(const CommandLine& line);
    int initResdata(const CommandLine& line);
    int get(const CommandLine& line);
    int set(const CommandLine& line);
    int list(const CommandLine& line);
    int check(const CommandLine& line);
    int fail(const std::string& message);

    std::ostream& m_out;
    std::ostream& m_err;
};

} // namespace zdb
