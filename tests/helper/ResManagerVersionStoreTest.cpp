#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ResFixture.h"
#include "ResManager.h"

using restest::markerBytes;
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
    restartManager();
    EXPECT_EQ(replyInOneTick("it's.swf", "v1"), replyBytes("it's.swf", "quoted"));
    EXPECT_EQ(m_server.hits(serverPath("v1", "it's.swf")), 1);
}

TEST_F(ResManagerVersionStoreTest, DuplicateRowsOfANameAreReducedToTheOneLoaded)
{
    // A store from before the index: the later row of a name is the one loaded and served, so it is the
    // one kept, and every later save changes that row.
    cacheFile("a.swf", "cached");
    startManager({{"res/a.swf", "v1"}, {"res/b.swf", "x"}, {"res/a.swf", "v2"}});
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/b.swf", "x"}, {"res/a.swf", "v2"}}));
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
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/b.swf", "x"}, {"res/a.swf", "v3"}}));
    // A second name may not get a second row.
    EXPECT_THROW(
        restest::execSql("resdata.s3db", "insert into resource_version (name, version) values ('res/b.swf', 'y')"),
        std::exception);
}

TEST_F(ResManagerVersionStoreTest, MissingTableIsMadeAndVersionsOutliveARestart)
{
    restest::execSql("resdata.s3db", "pragma user_version = 0"); // an empty database file
    startManager({}, false);
    EXPECT_TRUE(m_stdout.contains("RecordSet::query: no such table: resource_version"));
    EXPECT_TRUE(m_stdout.contains("resdata.s3db: made the missing table resource_version"));
    m_server.serve(serverPath("v1", "a.swf"), "content");
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a.swf", "v1");
    ASSERT_EQ(awaitReply(socket, replyBytes("a.swf", "content").size()), replyBytes("a.swf", "content"));
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/a.swf", "v1"}}));
}

// ---- The cache file and its record agree ----

// Another connection to resdata.s3db, as an operator's sqlite3 shell would hold one.
class OtherConnection
{
public:
    explicit OtherConnection(const std::string& file) { sqlite3_open(file.c_str(), &m_pDb); }
    ~OtherConnection() { sqlite3_close(m_pDb); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    void exec(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_pDb);
    }

private:
    sqlite3* m_pDb = nullptr;
};

TEST_F(ResManagerVersionStoreTest, OverlappingRequestsOfOneNameNeverStartASecondTransfer)
{
    cacheFile("a.swf", "bytes of v1");
    startManager({{"res/a.swf", "v1"}});
    m_server.serve(serverPath("v2", "a.swf"), "");
    m_server.hold(serverPath("v2", "a.swf"));
    m_server.serve(serverPath("v3", "a.swf"), "bytes of v3");

    ResRecordingSocket toV2;
    ResRecordingSocket toV1;
    ResRecordingSocket toV3;
    connect(toV2);
    connect(toV1);
    connect(toV3);
    request(toV2, "getfile", "a.swf", "v2");
    ASSERT_TRUE(pollUntil([&] { return m_server.heldBytes() >= 1; }));
    // The file is still v1's while v2's transfer runs: answered at once, and the transfer stays marked.
    request(toV1, "getfile", "a.swf", "v1");
    m_pManager->poll();
    EXPECT_EQ(toV1.bytes(), replyBytes("a.swf", "bytes of v1"));
    // So a request for a third version waits for it instead of starting a second transfer.
    request(toV3, "getfile", "a.swf", "v3");
    m_server.releaseHeld();
    const std::string v2Bytes(1000, 'x');
    EXPECT_EQ(awaitReply(toV2, replyBytes("a.swf", v2Bytes).size()), replyBytes("a.swf", v2Bytes));
    EXPECT_EQ(awaitReply(toV3, markerBytes("a.swf").size()), markerBytes("a.swf"));
    EXPECT_EQ(m_server.hits(serverPath("v3", "a.swf")), 0);
    EXPECT_EQ(testsupport::readFile("res/a.swf"), v2Bytes);
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/a.swf", "v2"}}));

    restartManager();
    EXPECT_EQ(replyInOneTick("a.swf", "v2"), replyBytes("a.swf", v2Bytes));
    EXPECT_EQ(m_server.hits(serverPath("v2", "a.swf")), 1);
}

TEST_F(ResManagerVersionStoreTest, AReaderHoldingAReadTransactionDoesNotStopAReplacement)
{
    cacheFile("a.swf", "bytes of v1");
    startManager({{"res/a.swf", "v1"}});
    OtherConnection reader("resdata.s3db");
    reader.exec("begin; select * from resource_version order by name;");

    m_server.serve(serverPath("v2", "a.swf"), "bytes of v2");
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a.swf", "v2");
    EXPECT_EQ(awaitReply(socket, replyBytes("a.swf", "bytes of v2").size()), replyBytes("a.swf", "bytes of v2"));
    reader.exec("commit");
    EXPECT_EQ(testsupport::readFile("res/a.swf"), "bytes of v2");
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/a.swf", "v2"}}));

    restartManager();
    EXPECT_EQ(replyInOneTick("a.swf", "v2"), replyBytes("a.swf", "bytes of v2"));
}

TEST_F(ResManagerVersionStoreTest, AStoreThatCannotBeWrittenKeepsTheOldFileAndAnswersTheMarker)
{
    cacheFile("a.swf", "bytes of v1");
    startManager({{"res/a.swf", "v1"}});
    OtherConnection writer("resdata.s3db");
    writer.exec("begin immediate"); // held past the service's busy timeout

    m_server.serve(serverPath("v2", "a.swf"), "bytes of v2");
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a.swf", "v2");
    EXPECT_EQ(awaitReply(socket, markerBytes("a.swf").size()), markerBytes("a.swf"));
    EXPECT_TRUE(m_stdout.contains("database is locked"));
    writer.exec("rollback");
    EXPECT_EQ(cachedFiles(), std::vector<std::string>{"a.swf"});
    EXPECT_EQ(testsupport::readFile("res/a.swf"), "bytes of v1");
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/a.swf", "v1"}}));

    // The old version is still served, now and after a restart.
    EXPECT_EQ(replyInOneTick("a.swf", "v1"), replyBytes("a.swf", "bytes of v1"));
    restartManager();
    EXPECT_EQ(replyInOneTick("a.swf", "v1"), replyBytes("a.swf", "bytes of v1"));
}

TEST_F(ResManagerVersionStoreTest, ACacheHitIsAnsweredInItsTickWhileDownloadsWaitToCommit)
{
    cacheFile("hit.swf", "hit");
    VersionRows rows{{"res/hit.swf", "v1"}};
    for (int i = 0; i < 5; ++i) {
        const std::string name = "f" + std::to_string(i) + ".swf";
        cacheFile(name, "old");
        rows.emplace_back("res/" + name, "v1");
        m_server.serve(serverPath("v2", name), "new");
    }
    startManager(rows);
    OtherConnection writer("resdata.s3db");
    writer.exec("begin immediate"); // every store write of the workers waits for it

    ResRecordingSocket sockets[5];
    for (int i = 0; i < 5; ++i) {
        connect(sockets[i]);
        request(sockets[i], "getfile", "f" + std::to_string(i) + ".swf", "v2");
    }
    ASSERT_TRUE(pollUntil([&] {
        for (int i = 0; i < 5; ++i) {
            if (!m_stdout.contains("download end success resource: res/f" + std::to_string(i) + ".swf / 200")) {
                return false;
            }
        }
        return true;
    }));
    // Five workers now wait on the store; the hit must not wait for any of them.
    EXPECT_EQ(replyInOneTick("hit.swf", "v1"), replyBytes("hit.swf", "hit"));
    writer.exec("rollback");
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
    {"DatabaseUnopenable", true, "IF_NOT(m_DB.isOpen()) in helper/resmanager, "},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResManagerStoreFallbackTest, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
