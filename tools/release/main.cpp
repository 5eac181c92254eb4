// zanthora-release: the operator's tool that signs and publishes client updates. See
// ReleaseCommands::usage() for the commands.
#include <iostream>
#include <string>
#include <vector>

#include "ReleaseCommands.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    zrel::ReleaseCommands commands(std::cout, std::cerr);
    return commands.run(args);
}
