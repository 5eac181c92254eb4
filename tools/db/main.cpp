// zanthora-db: the operator's and the installation's tool for the databases of an installation
// folder. See CommandLine::usage() for the commands.
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DbCommands.h"
#include "util/ProgramInfo.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "zanthora-db " << util::BuildVersion() << std::endl;
        return zdb::kExitOk;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    zdb::CommandLine line;
    std::string error;
    if (!zdb::CommandLine::parse(args, line, error)) {
        std::cerr << "zanthora-db: " << error << "\n\n" << zdb::CommandLine::usage();
        return zdb::kExitUsage;
    }
    zdb::DbCommands commands(std::cout, std::cerr);
    return commands.run(line);
}
