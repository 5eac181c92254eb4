#pragma once

// The command line every program answers before it does anything else: --help prints what the program
// is and how it is started, --version prints its name and version, and both end the program with
// status 0 having touched nothing.

namespace util {

struct ProgramText
{
    const char* name;    // "quorrel"
    const char* usage;   // the arguments after the name: "[--help | --version]"
    const char* summary; // what the program is and who starts it, one or more lines ending in '\n'
};

// The version every program of this build reports.
const char* BuildVersion();

enum class OtherArguments
{
    Refuse, // any other argument prints the usage line to stderr and ends the program with status 2
    Keep,   // other arguments are the program's own; they are left for it
};

// Answers --help or --version when it is the first argument (the only one, for a program that refuses
// others), and refuses other arguments when asked to.
// Returns the exit status the program ends with, or -1 when it goes on with its work.
int AnswerCommandLine(int argc, const char* const* argv, const ProgramText& text, OtherArguments others);

} // namespace util
