/*
 * Drives a resource manager against a local HTTP test server to check how downloads end: redirect
 * chains, refused addresses, broken and stalled transfers, error statuses, replacement of a cached
 * copy, and tasks that cannot start. Each test starts the manager through the shared fixture,
 * connects a recording socket and sends a request. It then compares the socket's bytes with either
 * a full reply or the bare marker reply for the name. Server hit counts, the cache folder, the
 * version database and captured standard output confirm what happened on the wire and on disk. The
 * parameterised suites share one test body each and take their cases from a table.
 */
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ResFixture.h"
#include "ResManager.h"

using restest::markerBytes;
using restest::replyBytes;
using restest::ResFixture;
using restest::ResRecordingSocket;
using restest::VersionRows;
using testsupport::HttpServer;

namespace {

using ResManagerDownloadTest = ResFixture;

// ---- Redirects ----

struct RedirectCase
{
    const char* label;
    // Number of redirects chained before the path that serves the body; zero requests that path
    // directly.
    int hops;
    // Whether the client is expected to reach the end of the chain and answer with its content
    // rather than the marker.
    bool bServed;
};

// Gives gtest the case label to print for a parameter, so failure messages name the case instead
// of showing the struct's raw bytes.
void PrintTo(const RedirectCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResManagerRedirectTest : public ResFixture, public ::testing::WithParamInterface<RedirectCase>
{
};

TEST_P(ResManagerRedirectTest, FollowsAtMostFiveRedirects)
{
    const RedirectCase& c = GetParam();
    startManager();
    const std::string first = serverPath("v1", "a.swf");
    // Builds a chain from the first path through /hop/1, /hop/2 and so on to /final. With hops 1
    // the single redirect goes straight from the first path to /final; with hops 5 the chain runs
    // through /hop/1 to /hop/4.
    for (int i = 0; i < c.hops; ++i) {
        m_server.redirect(i == 0 ? first : "/hop/" + std::to_string(i),
                          i + 1 == c.hops ? "/final" : "/hop/" + std::to_string(i + 1));
    }
    // With no hops the body sits at the first path itself, so both hit counts below are taken on
    // the same path.
    const std::string last = c.hops == 0 ? first : "/final";
    m_server.serve(last, "final");

    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a.swf", "v1");
    const std::string expected = c.bServed ? replyBytes("a.swf", "final") : markerBytes("a.swf");
    EXPECT_EQ(awaitReply(socket, expected.size()), expected);
    // Too many redirects fail like a network error: five more tries, then the marker.
    EXPECT_EQ(m_server.hits(first), c.bServed ? 1 : 6);
    // With six hops the client gives up before requesting /final, so that path is never hit.
    EXPECT_EQ(m_server.hits(last), c.bServed ? 1 : 0);
}

const RedirectCase kRedirectCases[] = {
    {"None", 0, true},
    {"Five", 5, true},
    {"Six", 6, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResManagerRedirectTest, ::testing::ValuesIn(kRedirectCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Addresses that must never be fetched ----

struct RefusedCase
{
    const char* label;
    // Resource name requested; the marker and the failure log line both carry it.
    std::string name;
    // Prepares the server and returns the base address to request from.
    std::function<std::string(HttpServer&, const std::string& folder, const std::string& httpBase)> prepare;
    int hitsOfName; // requests the server sees for the name
    int curlCode;   // the transfer library's error for each attempt
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResManagerRefusedAddressTest : public ResFixture, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(ResManagerRefusedAddressTest, FailsLikeANetworkErrorAndReadsNothing)
{
    const RefusedCase& c = GetParam();
    testsupport::writeFile(m_dir.file("secret.swf"), "local secret");
    startManager();
    // A case may add redirects before returning its base. Only the file-scheme case returns a base
    // other than the HTTP one.
    const std::string baseAddress = c.prepare(m_server, m_dir.path(), base("v1"));

    ResRecordingSocket socket;
    connect(socket);
    // Called directly, so that the base address comes from the case rather than from the fixture's
    // base for the version.
    m_pManager->onRequest(&socket, "getfile", c.name, baseAddress, "v1");
    EXPECT_EQ(awaitReply(socket, markerBytes(c.name).size()), markerBytes(c.name));
    // Six where a redirect is refused (the first attempt plus five retries, each reaching the
    // server); zero where the refusal comes before any connection.
    EXPECT_EQ(m_server.hits(serverPath("v1", c.name)), c.hitsOfName);
    EXPECT_TRUE(cachedFiles().empty());
    EXPECT_TRUE(
        m_stdout.hasLineEndingWith("download end fail resource: [" + std::to_string(c.curlCode) + "]res/" + c.name));
}

// Every refusal is CURLE_UNSUPPORTED_PROTOCOL (1), found before any connection is made; the address with a
// space is CURLE_URL_MALFORMAT (3).
const RefusedCase kRefusedCases[] = {
    {"FileSchemeBase", "secret.swf",
     [](HttpServer&, const std::string& folder, const std::string&) { return "file://" + folder + "/"; }, 0, 1},
    {"RedirectToFileScheme", "a.swf",
     [](HttpServer& server, const std::string& folder, const std::string& httpBase) {
         // Redirects the name's own server path to the local secret file, so each attempt reaches
         // the server and is refused at the redirect.
         server.redirect("/r/v1/a.swf", "file://" + folder + "/secret.swf");
         return httpBase;
     },
     6, 1},
    // The ftp address points at the test server itself, so a client that followed it would connect.
    {"RedirectToFtp", "a.swf",
     [](HttpServer& server, const std::string&, const std::string& httpBase) {
         // Dropping the first four characters removes the http scheme and keeps the rest of the
         // base, so the target is the same host, port and folder under ftp.
         server.redirect("/r/v1/a.swf", "ftp" + httpBase.substr(4) + "secret.swf");
         return httpBase;
     },
     6, 1},
    // The name is appended unescaped; libcurl refuses an address with a space.
    {"NameWithASpace", "a b.swf",
     [](HttpServer& server, const std::string&, const std::string& httpBase) {
         // The body is really served here, so a hit count of zero shows the request was never
         // sent.
         server.serve("/r/v1/a b.swf", "content");
         return httpBase;
     },
     0, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResManagerRefusedAddressTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Retries ----

struct RetryCase
{
    const char* label;
    // How many of the first transfers of the path the server breaks before serving the body whole.
    int failures;
    bool bServed;
};

void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResManagerRetryTest : public ResFixture, public ::testing::WithParamInterface<RetryCase>
{
};

TEST_P(ResManagerRetryTest, BrokenTransfersAreRetriedFiveTimes)
{
    const RetryCase& c = GetParam();
    startManager();
    const std::string path = serverPath("v1", "a.swf");
    m_server.serve(path, "complete body");
    m_server.failFirst(path, c.failures);

    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a.swf", "v1");
    const std::string expected = c.bServed ? replyBytes("a.swf", "complete body") : markerBytes("a.swf");
    EXPECT_EQ(awaitReply(socket, expected.size()), expected);
    // Six requests in both cases: five broken transfers and then the success, or the first attempt
    // and five retries that all break before the marker goes out.
    EXPECT_EQ(m_server.hits(path), 6);
    // 18 is libcurl's CURLE_PARTIAL_FILE. At least one broken transfer logs it in either case.
    EXPECT_TRUE(m_stdout.hasLineEndingWith("download end fail resource: [18]res/a.swf"));
    // A broken transfer leaves no partial file behind.
    EXPECT_EQ(cachedFiles(), c.bServed ? std::vector<std::string>{"a.swf"} : std::vector<std::string>{});
    // A version row is written only once a complete file is in place.
    EXPECT_EQ(restest::readVersionRows("resdata.s3db").size(), c.bServed ? 1u : 0u);
}

const RetryCase kRetryCases[] = {
    {"FiveFailuresThenSuccess", 5, true},
    {"SixFailures", 6, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResManagerRetryTest, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ResManagerDownloadTest, StalledTransferIsAbortedAndRetried)
{
    startManager();
    const std::string path = serverPath("v1", "a.swf");
    m_server.serve(path, "after the stall");
    // Only the first transfer stalls; the client must abort it for the second transfer to deliver
    // the body.
    m_server.stallFirst(path, 1);

    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a.swf", "v1");
    const std::string expected = replyBytes("a.swf", "after the stall");
    EXPECT_EQ(awaitReply(socket, expected.size()), expected);
    // The aborted stalled attempt and the retry that succeeds.
    EXPECT_EQ(m_server.hits(path), 2);
    // 28 is libcurl's CURLE_OPERATION_TIMEDOUT, the code the aborted stall logs.
    EXPECT_TRUE(m_stdout.hasLineEndingWith("download end fail resource: [28]res/a.swf"));
}

// ---- Error statuses and the cached copy ----

class ResManagerStatusTest : public ResFixture, public ::testing::WithParamInterface<int>
{
protected:
    // Transfers of name the client gave up before an answer (no byte within the low-speed limit, which a
    // loaded sanitizer run can take); each is tried again, so each adds a request the server sees.
    int transfersGivenUp(const std::string& name) const
    {
        std::istringstream lines(m_stdout.text());
        int nGivenUp = 0;
        for (std::string strLine; std::getline(lines, strLine);) {
            // A line counts when it is a failure line naming this resource; the bool adds as 0 or
            // 1.
            nGivenUp += strLine.find("download end fail resource: [") != std::string::npos &&
                        strLine.find("]res/" + name) != std::string::npos;
        }
        return nGivenUp;
    }
};

TEST_P(ResManagerStatusTest, ErrorStatusAnswersTheMarkerAndKeepsTheGoodCopy)
{
    // Statuses 404, 500 and 204 are all real HTTP answers. The transfer ends as a success for
    // libcurl and is not retried, yet the requester gets the marker.
    const int status = GetParam();
    cacheFile("a.swf", "good old copy");
    // a.swf has a good cached copy recorded at v1 and is asked for at v2, while b.swf has none, so
    // an update and a fresh fetch both meet the error status.
    startManager({{"res/a.swf", "v1"}});
    m_server.serve(serverPath("v2", "a.swf"), "error page", status);
    m_server.serve(serverPath("v2", "b.swf"), "error page", status);

    ResRecordingSocket updated;
    ResRecordingSocket fresh;
    connect(updated);
    connect(fresh);
    request(updated, "getfile", "a.swf", "v2");
    request(fresh, "getfile", "b.swf", "v2");
    pollUntil([&] { return !updated.sends().empty() && !fresh.sends().empty(); });

    EXPECT_EQ(updated.bytes(), markerBytes("a.swf"));
    EXPECT_EQ(fresh.bytes(), markerBytes("b.swf"));
    EXPECT_EQ(m_server.hits(serverPath("v2", "a.swf")), 1 + transfersGivenUp("a.swf"))
        << "an answered request is not retried";
    // The error body never replaces the good copy, and no file is kept for b.swf.
    EXPECT_EQ(testsupport::readFile("res/a.swf"), "good old copy");
    EXPECT_EQ(cachedFiles(), std::vector<std::string>{"a.swf"});
    // The record still names v1, which is what lets the later v1 request below be a cache hit.
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/a.swf", "v1"}}));
    // The success line carries the HTTP status after the slash.
    EXPECT_TRUE(m_stdout.hasLineEndingWith("download end success resource: res/a.swf / " + std::to_string(status)));

    // The old version is still answered from the cache.
    ResRecordingSocket old;
    connect(old);
    request(old, "getfile", "a.swf", "v1");
    // One poll is enough, because a cache hit is answered in the tick of its request.
    m_pManager->poll();
    EXPECT_EQ(old.bytes(), replyBytes("a.swf", "good old copy"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, ResManagerStatusTest, ::testing::Values(404, 500, 204),
                         [](const auto& info) { return "Status" + std::to_string(info.param); });

TEST_F(ResManagerDownloadTest, CachedCopyIsReplacedOnlyWhenTheTransferIsComplete)
{
    cacheFile("a.swf", "old");
    startManager({{"res/a.swf", "v1"}});
    const std::string path = serverPath("v2", "a.swf");
    m_server.serve(path, "");
    // Held, the server sends its own body slowly instead of the empty one given, so the transfer
    // can be caught partway.
    m_server.hold(path);

    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a.swf", "v2");
    // While bytes arrive they go to a file beside the cached copy, which stays as it was.
    ASSERT_TRUE(pollUntil([&] { return m_server.heldBytes() > 0 && cachedFiles().size() == 2; }));
    EXPECT_EQ(testsupport::readFile("res/a.swf"), "old");

    // Once released, the transfer completes and the temporary file is moved over the cached copy.
    m_server.releaseHeld();
    ASSERT_TRUE(pollUntil([&] { return !socket.sends().empty(); }));
    const std::string content = testsupport::readFile("res/a.swf");
    // The held body is made only of 'x' bytes. A non-empty file of them shows the new body arrived
    // whole.
    EXPECT_EQ(content.find_first_not_of('x'), std::string::npos);
    EXPECT_FALSE(content.empty());
    EXPECT_EQ(socket.bytes(), replyBytes("a.swf", content));
    // Only a.swf remains, so the temporary file took the cached copy's place rather than staying
    // beside it.
    EXPECT_EQ(cachedFiles(), std::vector<std::string>{"a.swf"});
}

// ---- Folders and transfers that cannot start ----

TEST_F(ResManagerDownloadTest, NestedNamesCreateEveryMissingFolder)
{
    // Folder a already exists with a file in it, so b and c must be made beneath it without
    // disturbing what is there.
    cacheFile("a/keep.txt", "already here");
    startManager();
    m_server.serve(serverPath("v1", "a/b/c/d.swf"), "deep");
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "a/b/c/d.swf", "v1");

    EXPECT_EQ(awaitReply(socket, replyBytes("a/b/c/d.swf", "deep").size()), replyBytes("a/b/c/d.swf", "deep"));
    EXPECT_EQ(testsupport::readFile("res/a/b/c/d.swf"), "deep");
    EXPECT_EQ(testsupport::readFile("res/a/keep.txt"), "already here");
}

struct EarlyEndCase
{
    const char* label;
    const char* name;
    bool bTwoFields; // no base address and no version
    // The check text the manager logs when the task gives up.
    const char* checkLine;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResManagerEarlyEndTest : public ResFixture, public ::testing::WithParamInterface<EarlyEndCase>
{
};

// A task that cannot even start a transfer still answers its request and every request waiting for the
// same path.
TEST_P(ResManagerEarlyEndTest, RequesterAndWaitersGetTheMarker)
{
    const EarlyEndCase& c = GetParam();
    // A plain file named blocked stands where the first case needs a folder, so the cache file for
    // blocked/a.swf cannot be opened.
    cacheFile("blocked", "a file where a folder is needed");
    startManager();
    ResRecordingSocket requester;
    ResRecordingSocket waiter;
    connect(requester);
    connect(waiter);
    // regetfile takes the download path even with two fields, where getfile would answer from the
    // cache. The second request, for the same path, waits on the first one's task.
    for (ResRecordingSocket* socket : {&requester, &waiter}) {
        if (c.bTwoFields) {
            m_pManager->onRequest(socket, "regetfile", c.name, "", "");
        } else {
            request(*socket, "regetfile", c.name, "v1");
        }
    }

    pollUntil([&] { return !requester.sends().empty() && !waiter.sends().empty(); });
    EXPECT_EQ(requester.bytes(), markerBytes(c.name));
    EXPECT_EQ(waiter.bytes(), markerBytes(c.name));
    // Neither case sends anything to the server.
    EXPECT_EQ(m_server.totalHits(), 0);
    EXPECT_TRUE(m_stdout.contains(std::string(c.checkLine) + " in helper/resmanager, "));
}

const EarlyEndCase kEarlyEndCases[] = {
    {"CacheFileCannotBeCreated", "blocked/a.swf", false, "IF_NOT(pFile)"},
    {"NoBaseAddress", "a.swf", true,
     "IF_NOT(!strURL.empty() && !strLocalPath.empty() && !strLocalPathWithPre.empty() && !strVersion.empty())"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResManagerEarlyEndTest, ::testing::ValuesIn(kEarlyEndCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
