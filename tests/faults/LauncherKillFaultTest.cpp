// The launcher killed with SIGKILL in the middle of an update download (the download run by a small
// driver program in the installation folder, from a cpp-httplib server of the test that stops halfway
// through one file): no ".update" file is left for the updater, the installed files and version stay,
// and the next download run clears what the killed one left and completes the update.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ConfigDb.h"
#include "HttpServer.h"
#include "NamedProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::waitFor;

namespace {

const std::string kLibrary(96u << 10, 'L');
const std::string kProgram(160u << 10, 'P');

// The driver started in folder with the update to 1.0.3 of the two files, its list lines in a file.
class DownloadProcess
{
public:
    DownloadProcess(const std::string& folder, const std::string& site, const std::string& linesFile)
        : m_strLinesFile(linesFile)
    {
        testsupport::SpawnOptions options;
        options.folder = folder;
        options.out = testsupport::Redirect::file(linesFile);
        try {
            m_pProcess = std::make_unique<testsupport::ChildProcess>(
                Names{ZQ_UPDATE_DOWNLOAD_DRIVER, "1.0.3", "libgeneral.so", site + "/1.0.3/libgeneral.so", "loader",
                      site + "/1.0.3/loader"},
                options);
        } catch (const std::runtime_error&) {
            m_pProcess.reset(); // started() says so
        }
    }

    bool started() const { return m_pProcess != nullptr; }
    void kill() { m_pProcess->kill(); }
    // The exit status once the run ended within 60 s.
    std::optional<int> wait() { return m_pProcess->waitExit(60000); }
    std::string lines() const { return readFile(m_strLinesFile); }

private:
    std::string m_strLinesFile;
    std::unique_ptr<testsupport::ChildProcess> m_pProcess;
};

// Names below folder that hold ".update": whole downloads, or partial ones with suffix.
Names namesEndingIn(const std::string& folder, const std::string& suffix)
{
    Names found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    return found;
}

struct KillCase
{
    const char* label;
    const char* cutFile; // the file whose transfer stops halfway, when the launcher is killed
    Names leftBehind;    // the partial files the killed run leaves
};

void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.label;
}

class LauncherKillFaultTest : public testing::TestWithParam<KillCase>
{
protected:
    LauncherKillFaultTest()
    {
        fs::create_directory(m_folder);
        loadertest::CreateConfigDb(file("cfgdata.s3db"), {{"info_app_version", "1.0.2"}});
        testsupport::writeFile(file("libgeneral.so"), "old library");
        testsupport::writeFile(file("loader"), "old program");
    }

    std::string file(const std::string& name) const { return m_folder + "/" + name; }
    std::string installedVersion() const
    {
        return loadertest::ReadConfigText(file("cfgdata.s3db"), "info_app_version");
    }

    testsupport::TempDir m_root;
    std::string m_folder = m_root.file("installation");
};

TEST_P(LauncherKillFaultTest, NoUpdateFileIsLeftAndTheNextRunCompletes)
{
    const KillCase& c = GetParam();
    const std::string cutPath = std::string("/1.0.3/") + c.cutFile;
    const std::string& cutBody = std::string(c.cutFile) == "loader" ? kProgram : kLibrary;
    const std::string half = cutBody.substr(0, cutBody.size() / 2);
    const std::string partial = file(std::string(c.cutFile) + ".update.part");
    {
        testsupport::HttpServer site;
        site.serve("/1.0.3/libgeneral.so", kLibrary);
        site.serve("/1.0.3/loader", kProgram);
        site.stall(cutPath, half);
        DownloadProcess killed(m_folder, site.base(), m_root.file("killed.lines"));
        ASSERT_TRUE(killed.started());
        // The launcher is killed once half of the cut file has arrived (all but what the file's buffer may
        // still hold) and the server stays silent.
        ASSERT_TRUE(
            waitFor([&] { return fileExists(partial) && fs::file_size(partial) + BUFSIZ >= half.size(); }, 60000))
            << killed.lines();
        killed.kill();
    }

    EXPECT_EQ(namesEndingIn(m_folder, ".update"), Names()) << "a download was left for the updater";
    EXPECT_THAT(namesEndingIn(m_folder, ".update.part"), testing::UnorderedElementsAreArray(c.leftBehind));
    EXPECT_EQ(readFile(file("libgeneral.so")), "old library");
    EXPECT_EQ(readFile(file("loader")), "old program");
    EXPECT_EQ(installedVersion(), "1.0.2");

    // The next start downloads the update again: the leftovers go, both files arrive whole.
    testsupport::HttpServer site;
    site.serve("/1.0.3/libgeneral.so", kLibrary);
    site.serve("/1.0.3/loader", kProgram);
    DownloadProcess next(m_folder, site.base(), m_root.file("next.lines"));
    ASSERT_TRUE(next.started());
    EXPECT_EQ(next.wait(), std::optional<int>(0)) << next.lines();
    EXPECT_EQ(namesEndingIn(m_folder, ".update.part"), Names());
    EXPECT_THAT(namesEndingIn(m_folder, ".update"),
                testing::UnorderedElementsAre("libgeneral.so.update", "loader.update"));
    EXPECT_EQ(readFile(file("libgeneral.so.update")), kLibrary);
    EXPECT_EQ(readFile(file("loader.update")), kProgram);
    EXPECT_EQ(installedVersion(), "1.0.3");
}

const KillCase kKillCases[] = {
    {"InTheFirstFile", "libgeneral.so", {"libgeneral.so.update.part"}},
    // The library has arrived whole and checked; the program is halfway.
    {"InTheSecondFile", "loader", {"libgeneral.so.update.part", "loader.update.part"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LauncherKillFaultTest, testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
