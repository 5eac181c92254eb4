// The installation folder (cache res/ and resdata.s3db with it) on a small tmpfs that is full, or nearly
// full, while quorrel's workers download: each transfer fails clearly, no partial file is left or
// served, the cached copies and their version records stay as they were, and once there is room again
// the same requests succeed.

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ResFixture.h"
#include "ScopedMount.h"

using restest::markerBytes;
using restest::readVersionRows;
using restest::replyBytes;
using restest::ResRecordingSocket;
using restest::VersionRows;
using testing::ElementsAre;

namespace {

constexpr std::size_t kFileSystemBytes = 1u << 20;
constexpr std::size_t kBodyBytes = 256u << 10;

struct FullCase
{
    const char* label;
    std::size_t nFreeBytes; // room left when the downloads start
};

void PrintTo(const FullCase& c, std::ostream* os)
{
    *os << c.label;
}

class CacheFullFaultTest : public restest::ResFixture, public testing::WithParamInterface<FullCase>
{
protected:
    void SetUp() override
    {
        m_strFolder = m_dir.file("installation");
        std::filesystem::create_directory(m_strFolder);
        m_pMount = faulttest::ScopedMount::tmpfs(m_strFolder, kFileSystemBytes);
        if (!m_pMount->ok()) {
            GTEST_SKIP() << "no tmpfs for the full-disk run, mounting needs root or CAP_SYS_ADMIN: "
                         << m_pMount->error();
        }
        m_cwdInstallation.emplace(m_strFolder);
    }

    void TearDown() override
    {
        // The workers write below the working folder: they end before it goes away.
        if (m_pManager) {
            m_pManager->stop();
            m_pManager.reset();
        }
        m_cwdInstallation.reset();
        m_pMount.reset();
    }

    std::string m_strFolder;
    std::unique_ptr<faulttest::ScopedMount> m_pMount;
    std::optional<testsupport::ScopedWorkingDir> m_cwdInstallation;
};

TEST_P(CacheFullFaultTest, DownloadsFailWithoutPartialFilesAndTheCachedCopiesStay)
{
    cacheFile("ui/a.swf", "old a");
    startManager({{"res/ui/a.swf", "v1"}});
    const std::string body(kBodyBytes, 'n');
    m_server.serve(serverPath("v2", "ui/a.swf"), body);
    m_server.serve(serverPath("v2", "b.swf"), body);
    faulttest::fillFileSystem(m_strFolder, GetParam().nFreeBytes);

    ResRecordingSocket replacing;
    ResRecordingSocket fresh;
    connect(replacing);
    connect(fresh);
    request(replacing, "getfile", "ui/a.swf", "v2");
    request(fresh, "getfile", "b.swf", "v2");
    EXPECT_EQ(awaitReply(replacing, markerBytes("ui/a.swf").size()), markerBytes("ui/a.swf"));
    EXPECT_EQ(awaitReply(fresh, markerBytes("b.swf").size()), markerBytes("b.swf"));

    // A file that cannot be written fails like a network error (libcurl's write error, 23): five more
    // tries, then the marker.
    EXPECT_EQ(m_server.hits(serverPath("v2", "b.swf")), 6);
    EXPECT_TRUE(m_stdout.contains("download end fail resource: [23]res/b.swf"));
    EXPECT_THAT(cachedFiles(), ElementsAre("ui/a.swf")) << "a partial or temporary file was left";
    EXPECT_EQ(testsupport::readFile("res/ui/a.swf"), "old a");
    EXPECT_EQ(readVersionRows("resdata.s3db"), (VersionRows{{"res/ui/a.swf", "v1"}}));

    // The previous copy is still the current one for its version.
    ResRecordingSocket previous;
    connect(previous);
    request(previous, "getfile", "ui/a.swf", "v1");
    EXPECT_EQ(awaitReply(previous, replyBytes("ui/a.swf", "old a").size()), replyBytes("ui/a.swf", "old a"));

    // With room again the same request succeeds and is recorded.
    faulttest::freeBallast(m_strFolder);
    ResRecordingSocket after;
    connect(after);
    request(after, "getfile", "ui/a.swf", "v2");
    EXPECT_EQ(awaitReply(after, replyBytes("ui/a.swf", body).size()), replyBytes("ui/a.swf", body));
    EXPECT_EQ(readVersionRows("resdata.s3db"), (VersionRows{{"res/ui/a.swf", "v2"}}));
    EXPECT_THAT(cachedFiles(), ElementsAre("ui/a.swf"));
}

const FullCase kFullCases[] = {
    {"NoRoomAtAll", 0},
    {"RoomForAnEighthOfTheBody", kBodyBytes / 8},
};

INSTANTIATE_TEST_SUITE_P(Cases, CacheFullFaultTest, testing::ValuesIn(kFullCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
