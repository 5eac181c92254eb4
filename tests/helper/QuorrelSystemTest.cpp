// The built quorrel program in a temporary installation folder, beside a process named "loader", talking
// to real clients on its fixed ports and to an HTTP server of the test.

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "HttpServer.h"
#include "LoopbackClient.h"
#include "NamedProcess.h"
#include "QuorrelProcess.h"
#include "ResVersionDb.h"
#include "TempDir.h"
#include "WebSocketFrames.h"
#include "platform/Process.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testsupport::LoopbackClient;
using testsupport::TempDir;

namespace {

using restest::execSql;

constexpr uint16_t kFirstPolicyPort = 843;
constexpr uint16_t kSecondPolicyPort = 8590;
constexpr uint16_t kResourcePort = 8490;
constexpr uint16_t kDoorPort = 8491;

const std::string kPolicyRequest("<policy-file-request/>\0", 23);
constexpr size_t kPolicyAnswerLength = 162;

// The rows of a query, each row's columns joined with "|".
std::vector<std::string> queryRows(const std::string& strDatabase, const std::string& strSql)
{
    std::vector<std::string> vecRows;
    sqlite3* pDb = nullptr;
    if (sqlite3_open_v2(strDatabase.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            pDb, strSql.c_str(),
            [](void* pRows, int nColumns, char** ppValues, char**) {
                std::string strRow;
                for (int i = 0; i < nColumns; ++i) {
                    strRow += (i > 0 ? "|" : "") + std::string(ppValues[i] != nullptr ? ppValues[i] : "NULL");
                }
                static_cast<std::vector<std::string>*>(pRows)->push_back(strRow);
                return 0;
            },
            &vecRows, nullptr);
    }
    sqlite3_close(pDb);
    return vecRows;
}

// An installation folder as the launcher leaves it: the program and its two libraries, the configuration
// and the version store with their tables, and the cache folder.
class Installation
{
public:
    explicit Installation(std::optional<int> optDebugValue)
    {
        for (const char* szFile : {"quorrel", "libgeneral.so", "libnet.so"}) {
            fs::copy_file(testsupport::stageDir() + "/" + szFile, file(szFile));
        }
        restest::createConfigTable(file("cfgdata.s3db"));
        execSql(file("cfgdata.s3db"), "INSERT INTO config(key, value_i, value_s) VALUES('url_api', 0, 'http://x/');");
        if (optDebugValue) {
            execSql(file("cfgdata.s3db"), "INSERT INTO config(key, value_i, value_s) VALUES('log_resdetail_open', " +
                                              std::to_string(*optDebugValue) + ", '');");
        }
        restest::createVersionStore(file("resdata.s3db"), {});
        fs::create_directories(file("res"));
    }

    std::string file(const std::string& strName) const { return m_dir.file(strName); }
    const std::string& path() const { return m_dir.path(); }

    void cache(const std::string& strName, const std::string& strContent, const std::string& strVersion)
    {
        fs::create_directories(fs::path(file("res/" + strName)).parent_path());
        testsupport::writeFile(file("res/" + strName), strContent);
        execSql(file("resdata.s3db"),
                "INSERT INTO resource_version(name, version) VALUES('res/" + strName + "', '" + strVersion + "');");
    }

private:
    TempDir m_dir;
};

// An orderly end: status 1, and no sanitizer report (an AddressSanitizer or UndefinedBehaviorSanitizer
// build that finds a fault also ends with status 1).
void expectOrderlyEnd(const std::optional<int>& optStatus, const std::string& strOutput)
{
    ASSERT_TRUE(optStatus) << strOutput;
    EXPECT_EQ(*optStatus, 1) << strOutput;
    EXPECT_THAT(strOutput, Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(strOutput, Not(HasSubstr("runtime error:")));
}

class QuorrelSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The service ends only while no launcher runs; a stray one would keep it alive.
        ASSERT_EQ(platform::FindProcessByName(platform::kLoaderImage), 0) << "a process named loader is running";
    }

    TempDir m_outputDir;
};

TEST_F(QuorrelSystemTest, ServesCachedAndDownloadedFilesThenEndsWithTheLauncher)
{
    Installation installation(1);
    installation.cache("ui/a.swf", "cached bytes", "v1");
    testsupport::HttpServer server;
    server.serve("/r/v2/ui/b.swf", "downloaded bytes");
    auto pLoader = std::make_unique<testsupport::NamedProcess>(m_outputDir.path(), platform::kLoaderImage);
    ASSERT_TRUE(testsupport::waitFor([&] { return platform::IsProcessNamed(pLoader->pid(), "loader"); }));

    QuorrelProcess service(installation.path(), m_outputDir.file("quorrel.out"));
    LoopbackClient client(kResourcePort);
    ASSERT_TRUE(client.connected()) << service.output();

    // Current in the cache: answered from res/ without a transfer.
    size_t nOffset = 0;
    ASSERT_TRUE(client.send(LoopbackClient::frame("getfile,ui/a.swf," + server.base() + "/r/v1/")));
    std::optional<testsupport::Reply> cached = client.readReply(nOffset);
    ASSERT_TRUE(cached) << service.output();
    EXPECT_EQ(cached->strName, "ui/a.swf");
    EXPECT_EQ(cached->strData, "cached bytes");

    // Missing: fetched from the base address, stored under res/ with its version, then answered.
    ASSERT_TRUE(client.send(LoopbackClient::frame("getfile,ui/b.swf," + server.base() + "/r/v2/")));
    std::optional<testsupport::Reply> downloaded = client.readReply(nOffset);
    ASSERT_TRUE(downloaded) << service.output();
    EXPECT_EQ(downloaded->strName, "ui/b.swf");
    EXPECT_EQ(downloaded->strData, "downloaded bytes");
    EXPECT_EQ(server.hits("/r/v2/ui/b.swf"), 1);
    EXPECT_EQ(testsupport::readFile(installation.file("res/ui/b.swf")), "downloaded bytes");
    EXPECT_THAT(queryRows(installation.file("resdata.s3db"), "SELECT name, version FROM resource_version ORDER BY _ID"),
                testing::ElementsAre("res/ui/a.swf|v1", "res/ui/b.swf|v2"));

    // The policy ports. 843 needs privilege: without it the service says so and runs on.
    LoopbackClient policy(kSecondPolicyPort);
    ASSERT_TRUE(policy.send(kPolicyRequest));
    ASSERT_TRUE(policy.waitForBytes(kPolicyAnswerLength));
    EXPECT_EQ(policy.received().size(), kPolicyAnswerLength);
    LoopbackClient privileged(kFirstPolicyPort, 0);
    if (privileged.connected()) {
        ASSERT_TRUE(privileged.send(kPolicyRequest));
        EXPECT_TRUE(privileged.waitForBytes(kPolicyAnswerLength));
        EXPECT_EQ(privileged.received(), policy.received());
    } else {
        EXPECT_THAT(service.output(), HasSubstr("843 bind failed!"));
    }

    // The launcher ends: the service notices on its next tick and ends after that tick. The limit is a hang
    // guard, far beyond two 50 ms ticks plus the process's own shutdown on a loaded machine.
    const auto launcherGone = std::chrono::steady_clock::now();
    pLoader.reset();
    const std::optional<int> optStatus = service.waitForExit(60000);
    const auto nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - launcherGone).count();
    ASSERT_TRUE(optStatus) << "still running 20 s after the launcher ended";
    expectOrderlyEnd(optStatus, service.output());
    RecordProperty("ExitAfterLauncherMs", std::to_string(nMs));
}

// The WebSocket door takes its origins from the settings: those of the url_* addresses (the installation's is
// http://x/) and those listed in door_origins. A request through the door is answered like one on 8490.
TEST_F(QuorrelSystemTest, DoorAdmitsPagesOfTheOriginsInTheSettings)
{
    Installation installation(std::nullopt);
    execSql(installation.file("cfgdata.s3db"), "INSERT INTO config(key, value_i, value_s) VALUES('door_origins', 0, "
                                               "'https://cdn.example:8443 http://play.example');");
    installation.cache("a.txt", "door bytes", "v1");
    testsupport::NamedProcess loader(m_outputDir.path(), platform::kLoaderImage);
    ASSERT_TRUE(testsupport::waitFor([&] { return platform::IsProcessNamed(loader.pid(), "loader"); }));
    QuorrelProcess service(installation.path(), m_outputDir.file("quorrel.out"));

    for (const char* szOrigin : {"http://x", "https://cdn.example:8443", "http://play.example"}) {
        LoopbackClient client(kDoorPort);
        ASSERT_TRUE(client.connected()) << service.output();
        ASSERT_TRUE(
            client.send(testsupport::upgradeRequest(szOrigin) +
                        testsupport::clientFrame(testsupport::kBinary, LoopbackClient::frame("getfile,a.txt"))));
        // The 101 response, then the reply's four sends as binary messages.
        const std::string strReply =
            std::string("\x05\x00", 2) + "a.txt" + std::string("\x0a\x00\x00\x00", 4) + "door bytes";
        std::string strStream;
        ASSERT_TRUE(testsupport::waitFor([&] {
            client.drain();
            const size_t nEnd = client.received().find("\r\n\r\n");
            if (nEnd == std::string::npos) {
                return false;
            }
            strStream.clear();
            size_t nOffset = nEnd + 4;
            while (auto optFrame = testsupport::readServerFrame(client.received(), nOffset)) {
                strStream += optFrame->strPayload;
            }
            return strStream.size() >= strReply.size();
        })) << szOrigin
            << ": " << service.output();
        EXPECT_THAT(client.received(), testing::StartsWith("HTTP/1.1 101 ")) << szOrigin;
        EXPECT_EQ(strStream, strReply) << szOrigin;
    }

    LoopbackClient refused(kDoorPort);
    ASSERT_TRUE(refused.send(testsupport::upgradeRequest("https://cdn.example")));
    EXPECT_TRUE(refused.waitForClose(60000));
    EXPECT_THAT(refused.received(), testing::StartsWith("HTTP/1.1 403 Forbidden\r\n"));
    EXPECT_TRUE(testsupport::waitFor([&] {
        return service.output().find("8491 refused origin https://cdn.example") != std::string::npos;
    })) << service.output();
}

// The debug switch: only the value 1 of log_resdetail_open turns the helper_debug lines on. Without a
// launcher the service ends after its first tick, with the "exit" debug line when the switch is on.
struct DebugCase
{
    const char* szName;
    std::optional<int> optValue;
    bool bOn;
};

void PrintTo(const DebugCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class QuorrelDebugSwitchTest : public QuorrelSystemTest, public testing::WithParamInterface<DebugCase>
{
};

TEST_P(QuorrelDebugSwitchTest, OnlyValueOneTurnsTheDebugLinesOn)
{
    Installation installation(GetParam().optValue);
    QuorrelProcess service(installation.path(), m_outputDir.file("quorrel.out"));
    const std::optional<int> optStatus = service.waitForExit(60000);
    const std::string strOutput = service.output();
    expectOrderlyEnd(optStatus, strOutput);
    if (GetParam().bOn) {
        EXPECT_THAT(strOutput, HasSubstr("begin listen port 8490"));
        EXPECT_THAT(strOutput, HasSubstr("helper_debug"));
    } else {
        EXPECT_THAT(strOutput, Not(HasSubstr("helper_debug")));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, QuorrelDebugSwitchTest,
                         testing::Values(DebugCase{"One", 1, true}, DebugCase{"Two", 2, false},
                                         DebugCase{"Zero", 0, false}, DebugCase{"NoRow", std::nullopt, false}),
                         [](const testing::TestParamInfo<DebugCase>& info) { return std::string(info.param.szName); });

} // namespace
