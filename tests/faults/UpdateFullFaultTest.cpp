// The installation folder on a small tmpfs that is full, or nearly full, while the launcher downloads an
// update from a real HTTP server: the download fails clearly, no ".update" file (whole or partial) is
// left for the updater, the installed files and the recorded version stay as they were, and once there is
// room again the same download succeeds.

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigDb.h"
#include "HttpServer.h"
#include "ScopedMount.h"
#include "TempDir.h"
#include "UpdateDownloadWorker.h"
#include "UpdateInfo.h"
#include "UpdateLinesView.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using faulttest::UpdateLinesView;
using testsupport::readFile;

namespace {

constexpr std::size_t kFileSystemBytes = 1u << 20;
const std::string kLibrary(64u << 10, 'L');
const std::string kProgram(256u << 10, 'P');
const std::string kStart = UpdateDownloadWorker::kStartLine;
const std::string kSuccess = UpdateDownloadWorker::kSuccessLine;
const std::string kFailure = UpdateDownloadWorker::kFailureLine;

struct FullCase
{
    const char* label;
    std::size_t nFreeBytes; // room left when the download starts
    Lines lines;            // what the download shows
};

void PrintTo(const FullCase& c, std::ostream* os)
{
    *os << c.label;
}

// Entries whose names end in ".update" or ".update.part", anywhere below folder.
Lines downloadedFiles(const std::string& folder)
{
    Lines found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".update") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

unsigned permissions(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

class UpdateFullFaultTest : public testing::TestWithParam<FullCase>
{
protected:
    void SetUp() override
    {
        m_strFolder = m_dir.file("installation");
        fs::create_directory(m_strFolder);
        m_pMount = faulttest::ScopedMount::tmpfs(m_strFolder, kFileSystemBytes);
        if (!m_pMount->ok()) {
            GTEST_SKIP() << "no tmpfs for the full-disk run, mounting needs root or CAP_SYS_ADMIN: "
                         << m_pMount->error();
        }
        m_cwd.emplace(m_strFolder);
        loadertest::CreateConfigDb("cfgdata.s3db", {{"info_app_version", "1.0.2"}});
        testsupport::writeFile("libgeneral.so", "old library");
        testsupport::writeFile("loader", "old program");
        ::chmod("loader", 0755);
        m_site.serve("/1.0.3/libgeneral.so", kLibrary);
        m_site.serve("/1.0.3/loader", kProgram);
    }

    void TearDown() override
    {
        m_cwd.reset();
        m_pMount.reset();
    }

    // One download run of the update to 1.0.3, as the launcher's dialog starts it.
    std::optional<bool> download(UpdateLinesView& view)
    {
        UpdateInfo info;
        info.version = "1.0.3";
        for (const char* name : {"libgeneral.so", "loader"}) {
            info.files.push_back(name);
            info.fileUrls[name] = m_site.base() + "/1.0.3/" + name;
        }
        UpdateDownloadWorker worker(info, view);
        EXPECT_EQ(worker.Run(), 0);
        return view.done();
    }

    std::string installedVersion() const { return loadertest::ReadConfigText("cfgdata.s3db", "info_app_version"); }

    testsupport::TempDir m_dir;
    std::string m_strFolder;
    std::unique_ptr<faulttest::ScopedMount> m_pMount;
    std::optional<testsupport::ScopedWorkingDir> m_cwd;
    testsupport::HttpServer m_site;
};

TEST_P(UpdateFullFaultTest, DownloadFailsWithoutUpdateFilesAndTheInstallationStays)
{
    faulttest::fillFileSystem(m_strFolder, GetParam().nFreeBytes);

    UpdateLinesView failing;
    EXPECT_EQ(download(failing), std::optional<bool>(false));
    EXPECT_EQ(failing.lines(), GetParam().lines);
    EXPECT_EQ(downloadedFiles(m_strFolder), Lines()) << "a downloaded file was left for the updater";
    EXPECT_EQ(readFile("libgeneral.so"), "old library");
    EXPECT_EQ(readFile("loader"), "old program");
    EXPECT_EQ(permissions("loader"), 0755u);
    EXPECT_EQ(installedVersion(), "1.0.2");

    // With room again the next start downloads the whole update.
    faulttest::freeBallast(m_strFolder);
    UpdateLinesView succeeding;
    EXPECT_EQ(download(succeeding), std::optional<bool>(true));
    EXPECT_EQ(succeeding.lines(), (Lines{kStart, "libgeneral.so", "loader", kSuccess}));
    EXPECT_EQ(readFile("libgeneral.so.update"), kLibrary);
    EXPECT_EQ(readFile("loader.update"), kProgram);
    EXPECT_EQ(permissions("loader.update"), 0755u);
    EXPECT_EQ(installedVersion(), "1.0.3");
}

const FullCase kFullCases[] = {
    {"NoRoomAtAll", 0, {kStart, "libgeneral.so", kFailure}},
    // The library arrives whole; the program then finds the disk full in the middle of its body.
    {"RoomForTheFirstFileOnly", kLibrary.size() + (16u << 10), {kStart, "libgeneral.so", "loader", kFailure}},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpdateFullFaultTest, testing::ValuesIn(kFullCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
