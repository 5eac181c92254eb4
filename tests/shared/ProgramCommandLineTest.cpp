// Every built program answers --help and --version with status 0 and touches nothing; quorrel and updater
// refuse any other argument with a usage line and status 2, also touching nothing. Each program runs in an
// installation folder where a launcher and a helper run and an update waits: afterwards both still run,
// the update still waits, and nothing new lies in the folder.

#include "NamedProcess.h"
#include "TempDir.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
    const std::string program = testsupport::stageDir() + "/" + name;
    const std::string outFile = outputs + "/out";
    const std::string errFile = outputs + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0) {
            environment.push_back(text);
        }
    }
    std::vector<char*> envp;
    for (std::string& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    if (waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
        if (WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        } else {
            run.status = 128 + WTERMSIG(status);
        }
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    run.out = readFile(outFile);
    run.err = readFile(errFile);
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
