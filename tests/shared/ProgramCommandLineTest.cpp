// Every built program answers --help and --version with status 0 and touches nothing; quorrel and updater
// refuse any other argument with a usage line and status 2, also touching nothing. Each program runs in an
// installation folder where a launcher and a helper run and an update waits: afterwards both still run,
// the update still waits, and nothing new lies in the folder.

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "NamedProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::NamedProcess;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::waitFor;
using testsupport::writeFile;

namespace {

struct ProgramRun
{
    std::optional<int> status; // none when the program did not end by itself
    std::string out;
    std::string err;
};

// Runs a built program in folder with args, without a display: a program that opened a window or a
// connection to the desktop for --help would fail here.
ProgramRun runProgram(const std::string& folder, const std::string& outputs, const std::string& name,
                      const std::vector<std::string>& args)
{
    std::vector<std::string> argv{testsupport::stageDir() + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::SpawnOptions options;
    options.folder = folder;
    options.droppedEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.out = testsupport::Redirect::file(outputs + "/out");
    options.err = testsupport::Redirect::file(outputs + "/err");
    ProgramRun run;
    {
        testsupport::ChildProcess program(argv, options);
        run.status = program.waitOrKill(60000);
    }
    run.out = readFile(outputs + "/out");
    run.err = readFile(outputs + "/err");
    return run;
}

std::vector<std::string> entryNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct CommandLineCase
{
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string outStart; // what standard output begins with
    std::string errPart;  // what standard error holds ("" for nothing at all)
};

void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << c.program;
    for (const std::string& arg : c.args) {
        *os << ' ' << arg;
    }
}

class ProgramCommandLineTest : public ::testing::TestWithParam<CommandLineCase>
{
protected:
    ProgramCommandLineTest()
    {
        fs::create_directories(m_folder);
        fs::create_directories(m_outputs);
    }

    TempDir m_root;
    std::string m_folder = m_root.file("install");
    std::string m_outputs = m_root.file("outputs");
};

TEST_P(ProgramCommandLineTest, AnswersAndTouchesNothing)
{
    const CommandLineCase& row = GetParam();
    if (!fs::exists(testsupport::stageDir() + "/" + row.program)) {
        GTEST_SKIP() << row.program << " is not part of this build";
    }
    NamedProcess helper(m_folder, "quorrel");
    NamedProcess launcher(m_folder, "loader");
    writeFile(m_folder + "/libgeneral.so", "old");
    writeFile(m_folder + "/libgeneral.so.update", "new");
    const std::vector<std::string> before = entryNames(m_folder);

    const ProgramRun run = runProgram(m_folder, m_outputs, row.program, row.args);

    ASSERT_TRUE(run.status.has_value()) << "still running";
    EXPECT_EQ(*run.status, row.status) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(row.outStart, 0), 0u) << run.out;
    if (row.errPart.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(row.errPart), std::string::npos) << run.err;
    }
    EXPECT_TRUE(helper.running());
    EXPECT_TRUE(launcher.running());
    EXPECT_EQ(readFile(m_folder + "/libgeneral.so"), "old");
    EXPECT_EQ(entryNames(m_folder), before);
}

const std::string kVersion = std::string(" ") + ZQ_VERSION + "\n";

const CommandLineCase kCases[] = {
    {"quorrel", {"--help"}, 0, "Usage: quorrel [--help | --version]\n", ""},
    {"quorrel", {"--version"}, 0, "quorrel" + kVersion, ""},
    {"quorrel", {"--start"}, 2, "", "quorrel: unexpected argument '--start'\nUsage: quorrel [--help | --version]\n"},
    {"quorrel", {"--help", "now"}, 2, "", "quorrel: unexpected argument 'now'\n"},
    {"quorrel", {""}, 2, "", "Usage: quorrel"},
    {"updater", {"--help"}, 0, "Usage: updater [--help | --version]\n", ""},
    {"updater", {"--version"}, 0, "updater" + kVersion, ""},
    {"updater", {"-h"}, 2, "", "updater: unexpected argument '-h'\nUsage: updater [--help | --version]\n"},
    {"updater", {"--version", "--help"}, 2, "", "updater: unexpected argument '--help'\n"},
    {"loader", {"--help"}, 0, "Usage: loader ", ""},
    {"loader", {"--version"}, 0, "loader" + kVersion, ""},
    {"zanthora-db", {"--help"}, 0, "Usage: zanthora-db ", ""},
    {"zanthora-db", {"--version"}, 0, "zanthora-db" + kVersion, ""},
};

std::string caseName(const ::testing::TestParamInfo<CommandLineCase>& info)
{
    std::string name = info.param.program;
    for (const std::string& arg : info.param.args) {
        name += "_" + (arg.empty() ? std::string("empty") : arg);
    }
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLineTest, ::testing::ValuesIn(kCases), caseName);

} // namespace
