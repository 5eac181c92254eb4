#include "ProgramInfo.h"

#include <cstdio>
#include <cstring>

#ifndef ZQ_VERSION
#error "ZQ_VERSION names the build's version"
#endif

namespace util {

const char* BuildVersion()
{
    return ZQ_VERSION;
}

int AnswerCommandLine(int argc, const char* const* argv, const ProgramText& text, OtherArguments others)
{
    if (argc < 2) {
        return -1;
    }
    // A program that reads no arguments answers only a command line of exactly one of the two options;
    // one with arguments of its own answers them as its first argument.
    const char* first = argv[1];
    const bool alone = argc == 2 || others == OtherArguments::Keep;
    if (alone && std::strcmp(first, "--help") == 0) {
        std::printf(
            "Usage: %s %s\n%s\n  --help     print this help and exit\n  --version  print the version and exit\n",
            text.name, text.usage, text.summary);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (alone && std::strcmp(first, "--version") == 0) {
        std::printf("%s %s\n", text.name, BuildVersion());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (others == OtherArguments::Keep) {
        return -1;
    }
    const char* unexpected = argc == 2 ? first : argv[2];
    std::fprintf(stderr, "%s: unexpected argument '%s'\nUsage: %s %s\n", text.name, unexpected, text.name, text.usage);
    return 2;
}

} // namespace util
