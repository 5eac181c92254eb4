// What a quorrel killed in the middle of downloads leaves in its cache folder: the temporary files of its
// unfinished transfers, which the next start removes, and nothing else is touched.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ResFixture.h"

using restest::replyBytes;
using restest::ResRecordingSocket;
using testing::UnorderedElementsAreArray;

namespace {

class CacheLeftoverTest : public restest::ResFixture
{
};

TEST_F(CacheLeftoverTest, StartRemovesTheTemporaryFilesOfUnfinishedDownloadsOnly)
{
    struct Entry
    {
        const char* name; // below res/
        bool bLeftover;
    };
    const Entry entries[] = {
        {"a.swf.part-Ab3xYz", true},
        {"ui/img/b.png.part-000000", true},
        {"c.swf.part-12345", false},             // five letters: no transfer's name
        {"d.swf.part-ABCDEF.bak", false},        // something after the letters
        {"e.swf.part-AB_DEF", false},            // not letters or digits only
        {"recorded.part-ABCDEF", false},         // a resource named like that, with its record
        {"folder.part-ABCDEF/inner.swf", false}, // a folder is never removed, nor what it holds
        {"f.swf", false},
    };
    std::vector<std::string> kept;
    for (const Entry& entry : entries) {
        cacheFile(entry.name, "bytes");
        if (!entry.bLeftover) {
            kept.push_back(entry.name);
        }
    }
    // The cache folder is the service's; the installation folder around it is not.
    testsupport::writeFile("resdata.s3db.part-ABCDEF", "not the cache's");

    startManager({{"res/recorded.part-ABCDEF", "v1"}, {"res/f.swf", "v1"}});

    EXPECT_THAT(cachedFiles(), UnorderedElementsAreArray(kept));
    EXPECT_TRUE(testsupport::fileExists("resdata.s3db.part-ABCDEF"));
    EXPECT_TRUE(m_stdout.contains("remove unfinished download: res/a.swf.part-Ab3xYz"));
    // The resource named like a temporary file is still answered from the cache.
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "recorded.part-ABCDEF", "v1");
    const std::string expected = replyBytes("recorded.part-ABCDEF", "bytes");
    EXPECT_EQ(awaitReply(socket, expected.size()), expected);
}

} // namespace
