// The built quorrel with a damaged, locked or read-only resdata.s3db, or with cfgdata.s3db missing or
// damaged. The service must start, serve cached and downloaded files, say in its log what went wrong,
// end in order with the launcher, and leave the damaged file as it found it: it is the player's data,
// not the service's to overwrite.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "HttpServer.h"
#include "LockingProcess.h"
#include "LoopbackClient.h"
#include "NamedProcess.h"
#include "QuorrelProcess.h"
#include "ResVersionDb.h"
#include "ScopedMount.h"
#include "TempDir.h"
#include "platform/Process.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;
using testsupport::LoopbackClient;

extern char** environ;

namespace {

using restest::execSql;

constexpr uint16_t kResourcePort = 8490;

enum class Resdata
{
    Intact,
    Locked,    // another process holds an exclusive lock for the whole run
    ReadOnly,  // the file is on a read-only mount
    Garbage,   // not a database at all
    Truncated, // a real database cut after its second page
};

enum class Cfgdata
{
    Intact, // with the debug switch on
    Missing,
    Garbage,
};

// An installation folder as the launcher leaves it, with a.swf cached for v1.
class Installation
{
public:
    Installation(Resdata resdata, Cfgdata cfgdata)
    {
        for (const char* szFile : {"quorrel", "libgeneral.so", "libnet.so"}) {
            fs::copy_file(testsupport::stageDir() + "/" + szFile, file(szFile));
        }
        fs::create_directories(file("res"));
        testsupport::writeFile(file("res/a.swf"), "cached bytes");

        if (cfgdata == Cfgdata::Intact) {
            restest::createConfigTable(file("cfgdata.s3db"));
            execSql(file("cfgdata.s3db"),
                    "INSERT INTO config(key, value_i, value_s) VALUES('log_resdetail_open', 1, '');");
        } else if (cfgdata == Cfgdata::Garbage) {
            testsupport::writeFile(file("cfgdata.s3db"), garbage());
        }

        if (resdata == Resdata::Garbage) {
            testsupport::writeFile(file("resdata.s3db"), garbage());
            return;
        }
        restest::VersionRows rows{{"res/a.swf", "v1"}};
        if (resdata == Resdata::Truncated) {
            // Enough rows for several pages, so that the cut leaves the table's pages pointing past the end.
            for (int i = 0; i < 400; ++i) {
                rows.emplace_back("res/filler/" + std::to_string(i) + ".swf", "v1");
            }
        }
        restest::createVersionStore(file("resdata.s3db"), rows);
        if (resdata == Resdata::Truncated) {
            fs::resize_file(file("resdata.s3db"), 8192);
        }
    }

    std::string file(const std::string& strName) const { return m_dir.file(strName); }
    const std::string& path() const { return m_dir.path(); }

    // Files below res/, relative to it.
    std::vector<std::string> cachedFiles() const
    {
        std::vector<std::string> vecFiles;
        for (const auto& entry : fs::recursive_directory_iterator(file("res"))) {
            if (!entry.is_directory()) {
                vecFiles.push_back(fs::relative(entry.path(), file("res")).string());
            }
        }
        return vecFiles;
    }

private:
    static std::string garbage()
    {
        std::string strBytes = "this is not an SQLite database\n";
        while (strBytes.size() < 8192) {
            strBytes += static_cast<char>(strBytes.size() * 131 % 251);
        }
        return strBytes;
    }

    testsupport::TempDir m_dir;
};

// The data of the next reply, or nothing when none came whole in time.
std::optional<std::string> readReplyData(LoopbackClient& client, size_t& nOffset)
{
    std::optional<testsupport::Reply> optReply = client.readReply(nOffset);
    if (!optReply) {
        return std::nullopt;
    }
    return optReply->strData;
}

struct StoreCase
{
    const char* label;
    Resdata resdata;
    Cfgdata cfgdata;
    const char* logText; // what the service's output must say
    int nCachedFileHits; // downloads of the cached a.swf: 1 when its record cannot be read
    // The reply for the cached a.swf. When its record cannot be read it is downloaded again, and the
    // replacement needs its record emptied first: a store that cannot be written keeps the old file, and
    // the request gets the marker.
    const char* cachedReply;
};

void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.label;
}

class StoreFaultTest : public testing::TestWithParam<StoreCase>
{
protected:
    void SetUp() override
    {
        // The service ends only while no launcher runs; a stray one would keep it alive.
        ASSERT_EQ(platform::FindProcessByName(platform::kLoaderImage), 0) << "a process named loader is running";
    }

    testsupport::TempDir m_outputDir;
};

TEST_P(StoreFaultTest, ServiceRunsOnSaysWhyAndLeavesTheFilesAsTheyWere)
{
    const StoreCase& c = GetParam();
    Installation installation(c.resdata, c.cfgdata);
    const std::string strResdata = installation.file("resdata.s3db");
    std::unique_ptr<faulttest::ScopedMount> pReadOnly;
    if (c.resdata == Resdata::ReadOnly) {
        pReadOnly = faulttest::ScopedMount::readOnlyFile(strResdata);
        if (!pReadOnly->ok()) {
            GTEST_SKIP() << "no read-only mount for resdata.s3db, mounting needs root or CAP_SYS_ADMIN: "
                         << pReadOnly->error();
        }
    }
    std::unique_ptr<faulttest::LockingProcess> pLock;
    if (c.resdata == Resdata::Locked) {
        pLock = std::make_unique<faulttest::LockingProcess>(strResdata);
        ASSERT_TRUE(pLock->locked());
    }
    const bool bResdataUsable = c.resdata == Resdata::Intact;
    const std::string strResdataBefore = testsupport::readFile(strResdata);
    const std::string strCfgdataBefore =
        c.cfgdata == Cfgdata::Missing ? std::string() : testsupport::readFile(installation.file("cfgdata.s3db"));

    testsupport::HttpServer server;
    server.serve("/r/v1/a.swf", "cached bytes");
    server.serve("/r/v2/b.swf", "downloaded bytes");
    auto pLoader = std::make_unique<testsupport::NamedProcess>(m_outputDir.path(), platform::kLoaderImage);
    ASSERT_TRUE(testsupport::waitFor([&] { return platform::IsProcessNamed(pLoader->pid(), "loader"); }));
    QuorrelProcess service(installation.path(), m_outputDir.file("quorrel.out"));
    LoopbackClient client(kResourcePort);
    ASSERT_TRUE(client.connected()) << service.output();

    size_t nOffset = 0;
    ASSERT_TRUE(client.send(LoopbackClient::frame("getfile,a.swf," + server.base() + "/r/v1/")));
    EXPECT_EQ(readReplyData(client, nOffset), c.cachedReply) << service.output();
    ASSERT_TRUE(client.send(LoopbackClient::frame("getfile,b.swf," + server.base() + "/r/v2/")));
    EXPECT_EQ(readReplyData(client, nOffset), "downloaded bytes") << service.output();
    EXPECT_EQ(server.hits("/r/v1/a.swf"), c.nCachedFileHits);
    EXPECT_EQ(server.hits("/r/v2/b.swf"), 1);

    pLoader.reset();
    const std::optional<int> optStatus = service.waitForExit(60000);
    const std::string strOutput = service.output();
    ASSERT_TRUE(optStatus) << "still running after the launcher ended\n" << strOutput;
    EXPECT_EQ(*optStatus, 1) << strOutput;
    EXPECT_THAT(strOutput, Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(strOutput, Not(HasSubstr("runtime error:")));
    EXPECT_THAT(strOutput, HasSubstr(c.logText));
    // Without readable settings the debug switch falls back to off.
    EXPECT_EQ(strOutput.find("helper_debug") != std::string::npos, c.cfgdata == Cfgdata::Intact) << strOutput;

    EXPECT_THAT(installation.cachedFiles(), UnorderedElementsAre("a.swf", "b.swf"));
    EXPECT_EQ(testsupport::readFile(installation.file("res/a.swf")), "cached bytes");
    EXPECT_EQ(testsupport::readFile(installation.file("res/b.swf")), "downloaded bytes");
    pReadOnly.reset();
    pLock.reset();
    if (bResdataUsable) {
        EXPECT_EQ(restest::readVersionRows(strResdata),
                  (restest::VersionRows{{"res/a.swf", "v1"}, {"res/b.swf", "v2"}}));
    } else {
        EXPECT_EQ(testsupport::readFile(strResdata), strResdataBefore) << "resdata.s3db was changed";
    }
    if (c.cfgdata == Cfgdata::Missing) {
        EXPECT_FALSE(fs::exists(installation.file("cfgdata.s3db"))) << "the service created cfgdata.s3db";
    } else {
        EXPECT_EQ(testsupport::readFile(installation.file("cfgdata.s3db")), strCfgdataBefore);
    }
}

constexpr const char* kMarker = "\xFF";

const StoreCase kStoreCases[] = {
    {"ResdataLockedByAnotherProcess", Resdata::Locked, Cfgdata::Intact, "RecordSet::query: database is locked", 1,
     kMarker},
    {"ResdataReadOnly", Resdata::ReadOnly, Cfgdata::Intact, "attempt to write a readonly database", 0, "cached bytes"},
    {"ResdataNotADatabase", Resdata::Garbage, Cfgdata::Intact, "RecordSet::query: file is not a database", 1, kMarker},
    {"ResdataTruncated", Resdata::Truncated, Cfgdata::Intact, "RecordSet::query: database disk image is malformed", 1,
     kMarker},
    {"CfgdataMissing", Resdata::Intact, Cfgdata::Missing, "cfgdata.s3db not found, debug lines stay off", 0,
     "cached bytes"},
    {"CfgdataNotADatabase", Resdata::Intact, Cfgdata::Garbage,
     "cannot read value_i of table config in cfgdata.s3db: file is not a database", 0, "cached bytes"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoreFaultTest, testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
