// The built quorrel killed with SIGKILL at random moments while its workers download replacements of
// every cached file, and started again, round after round. After every kill: each cached file holds the
// whole content of one of its versions, each recorded version matches the file it names, every reply the
// client had received was a whole file of the version it asked for (or the unavailable marker), and the
// temporary files of the killed run are gone once the service has started again. A last round without a
// kill serves every file of the newest version and leaves nothing else behind.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include "LoopbackClient.h"
#include "NamedProcess.h"
#include "QuorrelProcess.h"
#include "ResVersionDb.h"
#include "TempDir.h"
#include "platform/Process.h"

namespace fs = std::filesystem;
using testsupport::LoopbackClient;
using testsupport::readFile;

extern char** environ;

namespace {

constexpr uint16_t kResourcePort = 8490;
constexpr int kKilledRounds = 30;
const std::vector<std::string> kNames = {"a.swf", "ui/b.swf", "ui/img/c.png", "d.swf",
                                         "e.swf", "f.swf",    "ui/g.swf",     "ui/img/h.png"};

std::string version(int round)
{
    return "v" + std::to_string(round);
}

// The content of name at the version of round: sizes differ by name, bytes by name and version, so a cut,
// mixed or misplaced file never passes for a whole one.
std::string body(const std::string& name, int round)
{
    const std::string piece = name + "@" + version(round) + ";";
    std::string text;
    const std::size_t size = (24u << 10) + std::hash<std::string>{}(name) % 8192;
    while (text.size() < size) {
        text += piece;
    }
    text.resize(size);
    return text;
}

// A cpp-httplib server for /r/v<round>/<name> that sends each body in 4 KiB pieces 2 ms apart, so that a
// kill lands in the middle of transfers.
class PacedServer
{
public:
    PacedServer()
    {
        m_server.Get(R"(/r/v(\d+)/(.+))", [](const httplib::Request& request, httplib::Response& response) {
            auto pBody = std::make_shared<std::string>(body(request.matches[2], std::stoi(request.matches[1])));
            response.set_content_provider(pBody->size(), "application/octet-stream",
                                          [pBody](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                              return sink.write(pBody->data() + offset,
                                                                std::min<std::size_t>(length, 4096));
                                          });
        });
        m_nPort = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        testsupport::waitFor([this] { return m_server.is_running(); });
    }
    ~PacedServer()
    {
        m_server.stop();
        m_thread.join();
    }
    PacedServer(const PacedServer&) = delete;
    PacedServer& operator=(const PacedServer&) = delete;

    std::string base(int round) const
    {
        return "http://127.0.0.1:" + std::to_string(m_nPort) + "/r/" + version(round) + "/";
    }

private:
    httplib::Server m_server;
    int m_nPort = 0;
    std::thread m_thread;
};

// The rows of resource_version in _ID order. A kill in the middle of a write leaves a journal behind that
// the next reader must roll back, as the next quorrel does: the store is opened for writing.
restest::VersionRows versionRows(const std::string& strDatabase)
{
    restest::VersionRows rows;
    sqlite3* pDb = nullptr;
    const bool bOk = sqlite3_open_v2(strDatabase.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                     sqlite3_exec(
                         pDb, "SELECT name, version FROM resource_version ORDER BY _ID",
                         [](void* pRows, int, char** ppValues, char**) {
                             static_cast<restest::VersionRows*>(pRows)->emplace_back(ppValues[0], ppValues[1]);
                             return 0;
                         },
                         &rows, nullptr) == SQLITE_OK;
    const std::string strError = sqlite3_errmsg(pDb);
    sqlite3_close(pDb);
    if (!bOk) {
        throw std::runtime_error(strDatabase + ": " + strError);
    }
    return rows;
}

// The round whose version of name content is, up to round; -1 when it is none of them.
int wholeVersion(const std::string& name, const std::string& content, int round)
{
    for (int w = 0; w <= round; ++w) {
        if (content == body(name, w)) {
            return w;
        }
    }
    return -1;
}

bool isTemporaryName(const std::string& name)
{
    const std::size_t at = name.rfind(".part-");
    return at != std::string::npos && name.size() == at + 6 + 6;
}

class QuorrelKillFaultTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The service ends only while no launcher runs; a stray one would keep it alive.
        ASSERT_EQ(platform::FindProcessByName(platform::kLoaderImage), 0) << "a process named loader is running";
        for (const char* file : {"quorrel", "libgeneral.so", "libnet.so"}) {
            fs::copy_file(testsupport::stageDir() + "/" + file, path(file));
        }
        restest::createConfigTable(path("cfgdata.s3db"));
        restest::VersionRows rows;
        for (const std::string& name : kNames) {
            fs::create_directories(fs::path(path("res/" + name)).parent_path());
            testsupport::writeFile(path("res/" + name), body(name, 0));
            rows.emplace_back("res/" + name, version(0));
        }
        restest::createVersionStore(path("resdata.s3db"), rows);
    }

    std::string path(const std::string& name) const { return m_install.file(name); }

    // Every temporary file below res/, relative to the installation; fails the test on any other file
    // that is not a whole version of its resource up to round.
    std::set<std::string> checkCache(int round)
    {
        std::set<std::string> temporary;
        for (const auto& entry : fs::recursive_directory_iterator(path("res"))) {
            if (entry.is_directory()) {
                continue;
            }
            const std::string relative = fs::relative(entry.path(), path("res")).string();
            if (isTemporaryName(relative)) {
                temporary.insert(relative);
                continue;
            }
            EXPECT_GE(wholeVersion(relative, readFile(entry.path().string()), round), 0)
                << "res/" << relative << " is not a whole version of its resource";
        }
        // A recorded version always names the content the file has.
        for (const auto& [name, recorded] : versionRows(path("resdata.s3db"))) {
            if (recorded.empty()) {
                continue; // no version: the next request downloads the file again
            }
            EXPECT_EQ(version(wholeVersion(name.substr(4), readFile(path(name)), round)), recorded)
                << name << " holds other content than its recorded version";
        }
        return temporary;
    }

    testsupport::TempDir m_install;
    testsupport::TempDir m_outputDir;
};

TEST_F(QuorrelKillFaultTest, CacheAndRecordsStayWholeAcrossKillsAndRestarts)
{
    auto pLauncher = std::make_unique<testsupport::NamedProcess>(m_outputDir.path(), platform::kLoaderImage);
    PacedServer server;
    const std::string output = m_outputDir.file("quorrel.out");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 120);

    std::set<std::string> leftFromTheKill;
    int nKillsWithTemporaryFiles = 0;
    int nRepliesBeforeKills = 0;
    std::size_t nMostTemporaryFiles = 0;
    for (int round = 1; round <= kKilledRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QuorrelProcess service(m_install.path(), output);
        LoopbackClient client(kResourcePort);
        ASSERT_TRUE(client.connected()) << readFile(output);
        std::string requests;
        for (const std::string& name : kNames) {
            requests += LoopbackClient::frame("getfile," + name + "," + server.base(round));
        }
        ASSERT_TRUE(client.send(requests));
        // The moment of the fault: a random point of the round, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        service.kill();
        // The ports are fixed: another quorrel on this machine would have answered in its place.
        ASSERT_THAT(readFile(output), testing::Not(testing::HasSubstr("8490 bind failed!")));

        client.drain();
        const std::vector<testsupport::Reply> replies = testsupport::wholeReplies(client.received());
        for (const testsupport::Reply& reply : replies) {
            EXPECT_TRUE(reply.strData == body(reply.strName, round) || reply.strData == "\xFF")
                << "served a cut or wrong " << reply.strName << " (" << reply.strData.size() << " bytes)";
        }
        nRepliesBeforeKills += static_cast<int>(replies.size());
        // A reply means the service had started, so the temporary files of the kill before are gone.
        if (!replies.empty()) {
            for (const std::string& name : leftFromTheKill) {
                EXPECT_FALSE(fs::exists(path("res/" + name))) << name << " left by the previous kill is still there";
            }
        }
        leftFromTheKill = checkCache(round);
        nKillsWithTemporaryFiles += leftFromTheKill.empty() ? 0 : 1;
        nMostTemporaryFiles = std::max(nMostTemporaryFiles, leftFromTheKill.size());
    }
    ASSERT_FALSE(HasFailure());

    // A last round runs to its end: every file of the newest version is served and recorded, and nothing
    // else is left in the cache.
    const int last = kKilledRounds + 1;
    QuorrelProcess service(m_install.path(), output);
    LoopbackClient client(kResourcePort);
    ASSERT_TRUE(client.connected()) << readFile(output);
    std::string requests;
    for (const std::string& name : kNames) {
        requests += LoopbackClient::frame("getfile," + name + "," + server.base(last));
    }
    ASSERT_TRUE(client.send(requests));
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            client.drain();
            return testsupport::wholeReplies(client.received()).size() == kNames.size();
        },
        120000))
        << readFile(output);
    std::map<std::string, std::string> served;
    for (const testsupport::Reply& reply : testsupport::wholeReplies(client.received())) {
        served[reply.strName] = reply.strData;
    }
    restest::VersionRows expectedRows;
    for (const std::string& name : kNames) {
        EXPECT_TRUE(served[name] == body(name, last)) << name << " served with " << served[name].size() << " bytes";
        EXPECT_EQ(wholeVersion(name, readFile(path("res/" + name)), last), last) << name;
        expectedRows.emplace_back("res/" + name, version(last));
    }
    EXPECT_EQ(checkCache(last), std::set<std::string>());
    EXPECT_EQ(versionRows(path("resdata.s3db")), expectedRows);

    // The launcher ends, and the service with it, in order.
    pLauncher.reset();
    const std::optional<int> optStatus = service.waitForExit(60000);
    ASSERT_TRUE(optStatus);
    EXPECT_EQ(*optStatus, 1) << readFile(output);
    EXPECT_THAT(readFile(output), testing::Not(testing::HasSubstr("Sanitizer")));

    RecordProperty("KillsWithTemporaryFilesLeft", std::to_string(nKillsWithTemporaryFiles));
    RecordProperty("RepliesBeforeKills", std::to_string(nRepliesBeforeKills));
    std::printf("%d kills; %d left temporary files (at most %zu at once); %d whole replies before the kills\n",
                kKilledRounds, nKillsWithTemporaryFiles, nMostTemporaryFiles, nRepliesBeforeKills);
}

} // namespace
