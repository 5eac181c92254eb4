#include "ResManager.h"

#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ResFixture.h"

using restest::replyBytes;
using restest::ResFixture;
using restest::ResRecordingSocket;
using restest::VersionRows;

namespace {

using ResManagerVersionStoreTest = ResFixture;

TEST_F(ResManagerVersionStoreTest, NameWithASingleQuoteIsStoredAndFoundAfterARestart)
{
    startManager();
    m_server.serve(serverPath("v1", "it's.swf"), "quoted");
    ResRecordingSocket first;
    connect(first);
    request(first, "getfile", "it's.swf", "v1");
    ASSERT_EQ(awaitReply(first, replyBytes("it's.swf", "quoted").size()), replyBytes("it's.swf", "quoted"));
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/it's.swf", "v1"}}));

    // A new run reads the record back and answers from the cache.
    m_pManager->stop();
    m_pManager = std::make_unique<ResManager>([this] { return m_nLauncherPid.load(); });
    m_pManager->start();
    ResRecordingSocket second;
    connect(second);
    request(second, "getfile", "it's.swf", "v1");
    m_pManager->poll();
    EXPECT_EQ(second.bytes(), replyBytes("it's.swf", "quoted"));
    EXPECT_EQ(m_server.hits(serverPath("v1", "it's.swf")), 1);
}

TEST_F(ResManagerVersionStoreTest, LaterDuplicateRowWinsOnLoadAndSaveUpdatesTheFirst)
{
    cacheFile("a.swf", "cached");
    startManager({{"res/a.swf", "v1"}, {"res/b.swf", "x"}, {"res/a.swf", "v2"}});
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a.swf", "v2");
    m_pManager->poll();
    EXPECT_EQ(socket.bytes(), replyBytes("a.swf", "cached"));

    m_server.serve(serverPath("v3", "a.swf"), "third");
    ResRecordingSocket update;
    connect(update);
    request(update, "getfile", "a.swf", "v3");
    ASSERT_EQ(awaitReply(update, replyBytes("a.swf", "third").size()), replyBytes("a.swf", "third"));
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"),
              (VersionRows{{"res/a.swf", "v3"}, {"res/b.swf", "x"}, {"res/a.swf", "v2"}}));
}

// Without a usable store every resource is downloaded once per run and then counts as current.
struct StoreCase
{
    const char* label;
    bool bFolderInstead; // resdata.s3db is a folder, so it cannot be opened at all
    const char* message; // what each load and save writes
};

void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResManagerStoreFallbackTest : public ResFixture, public ::testing::WithParamInterface<StoreCase>
{
};

TEST_P(ResManagerStoreFallbackTest, VersionsAreKeptInMemory)
{
    const StoreCase& c = GetParam();
    if (c.bFolderInstead) {
        std::filesystem::create_directory("resdata.s3db");
    }
    startManager({}, false);
    EXPECT_TRUE(m_stdout.contains(c.message));

    m_server.serve(serverPath("v1", "a.swf"), "content");
    const std::string expected = replyBytes("a.swf", "content");
    for (int i = 0; i < 2; ++i) {
        ResRecordingSocket socket;
        connect(socket);
        request(socket, "getfile", "a.swf", "v1");
        EXPECT_EQ(awaitReply(socket, expected.size()), expected);
        m_pManager->onSocketClose(&socket);
    }
    EXPECT_EQ(m_server.hits(serverPath("v1", "a.swf")), 1);
    const std::string output = m_stdout.text();
    const auto first = output.find(c.message);
    EXPECT_NE(output.find(c.message, first + 1), std::string::npos) << "the save reports it again";
}

const StoreCase kStoreCases[] = {
    {"DatabaseMissing", false, "RecordSet::query: no such table: resource_version"},
    {"DatabaseUnopenable", true, "IF_NOT(m_DB.isOpen()) in helper/resmanager, "},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResManagerStoreFallbackTest, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
