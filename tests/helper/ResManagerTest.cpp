/*
 * Exercises the resource manager's request path with the shared fixture. It covers when a request
 * is answered from the cache and when by a download, the reply's framing and size limits, names
 * that would leave the cache folder, and per-tick and per-connection limits. It also covers
 * requests waiting on a path already in flight and the exit rule that follows the launcher
 * process. Requests go in through onRequest, directly or via the fixture's helpers, and replies
 * leave only when poll runs. A connection is known from connect to onSocketClose, and closing it
 * drops its pending replies and its count of unanswered requests.
 */
#include "ResManager.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ResFixture.h"

using restest::markerBytes;
using restest::replyBytes;
using restest::ResFixture;
using restest::ResRecordingSocket;
using restest::VersionRows;

namespace {

// ---- Answering from the cache or downloading ----

struct CacheCase
{
    const char* label;
    bool bFileCached;          // res/a.swf holds "old" before the request
    const char* storedVersion; // the recorded version, null for none
    // The command sent; regetfile downloads even when the cached version is current.
    const char* command;
    bool bDownloads; // expected: a transfer of version v2 replaces the file
};

void PrintTo(const CacheCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResManagerCacheTest : public ResFixture, public ::testing::WithParamInterface<CacheCase>
{
};

TEST_P(ResManagerCacheTest, AnswersFromCacheOnlyWhenTheRecordedVersionMatches)
{
    const CacheCase& c = GetParam();
    if (c.bFileCached) {
        cacheFile("a.swf", "old");
    }
    restest::VersionRows rows;
    // A null version leaves the file with no recorded version at all.
    if (c.storedVersion != nullptr) {
        rows.emplace_back("res/a.swf", c.storedVersion);
    }
    startManager(rows);
    m_server.serve(serverPath("v2", "a.swf"), "new content");

    ResRecordingSocket socket;
    connect(socket);
    // Every case asks for v2, the only version the server holds.
    request(socket, c.command, "a.swf", "v2");

    const std::string expected = replyBytes("a.swf", c.bDownloads ? "new content" : "old");
    EXPECT_EQ(awaitReply(socket, expected.size()), expected);
    // One server request when the cache cannot be used, none otherwise.
    EXPECT_EQ(m_server.hits(serverPath("v2", "a.swf")), c.bDownloads ? 1 : 0);
    if (c.bDownloads) {
        EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (restest::VersionRows{{"res/a.swf", "v2"}}));
        EXPECT_TRUE(m_stdout.hasLineEndingWith("download begin resource: res/a.swf from " + base("v2")));
        EXPECT_TRUE(m_stdout.hasLineEndingWith("download end success resource: res/a.swf / 200"));
    }
    EXPECT_TRUE(m_stdout.hasLineEndingWith("request resource: [v2]a.swf"));
    EXPECT_TRUE(m_stdout.hasLineEndingWith("return resource: [1]res/a.swf"));
}

// Versions are compared exactly: V2 against v2 counts as outdated and is downloaded again.
const CacheCase kCacheCases[] = {
    {"Current", true, "v2", "getfile", false},
    {"Outdated", true, "v1", "getfile", true},
    {"VersionDiffersInCase", true, "V2", "getfile", true},
    {"FileMissing", false, "v2", "getfile", true},
    {"VersionUnknown", true, nullptr, "getfile", true},
    {"RegetfileOfCurrentFile", true, "v2", "regetfile", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResManagerCacheTest, ::testing::ValuesIn(kCacheCases),
                         [](const auto& info) { return std::string(info.param.label); });

using ResManagerReplyTest = ResFixture;

TEST_F(ResManagerReplyTest, CurrentFileIsAnsweredInTheSameTickWithFourSends)
{
    cacheFile("ui/main.swf", "SWF");
    startManager({{"res/ui/main.swf", "abc"}});
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "ui/main.swf", "abc");
    // One poll suffices, because a current file goes out in the tick of its request.
    m_pManager->poll();

    // A reply is four separate sends: a two-byte field, the name, a four-byte field and the file's
    // bytes.
    EXPECT_EQ(socket.sends(), (std::vector<std::string>{std::string("\x0b\x00", 2), "ui/main.swf",
                                                        std::string("\x03\x00\x00\x00", 4), "SWF"}));
}

TEST_F(ResManagerReplyTest, FileTooLargeForTheLengthFieldGetsTheMarkerWithoutBeingRead)
{
    // 4 GiB exactly no longer fits the 32-bit data length. The file is sparse: reading it would take
    // seconds and 4 GiB of memory, answering it takes neither.
    cacheFile("huge.bin", "");
    // One shifted left 32 times is 4294967296 bytes, one more than the largest 32-bit value.
    std::filesystem::resize_file("res/huge.bin", std::uintmax_t(1) << 32);
    startManager({{"res/huge.bin", "v1"}});
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "huge.bin", "v1");
    m_pManager->poll();
    EXPECT_EQ(socket.bytes(), markerBytes("huge.bin"));
}

TEST_F(ResManagerReplyTest, AConnectionLeavingTooMuchUnreadIsClosedOnceAndOthersAreServed)
{
    cacheFile("big.swf", "big");
    startManager({{"res/big.swf", "v1"}});
    ResRecordingSocket reader;
    ResRecordingSocket hoarder;
    connect(reader);
    connect(hoarder);
    // setQueuedBytes sets the unread count the socket reports. One below the limit still lets a
    // reply go.
    hoarder.setQueuedBytes(ResManager::kMaxQueuedReplyBytes - 1);
    request(hoarder, "getfile", "big.swf", "v1");
    m_pManager->poll();
    EXPECT_EQ(hoarder.bytes(), replyBytes("big.swf", "big")) << "below the limit a reply still goes";

    hoarder.setQueuedBytes(ResManager::kMaxQueuedReplyBytes);
    // Captures file descriptor 2, standard error, where the closing line is written.
    restest::ResOutputCapture errors(2);
    // Three requests from each connection, interleaved, then a single poll. The reader gets all
    // three replies, while the hoarder gets none and is closed.
    for (int i = 0; i < 3; ++i) {
        request(hoarder, "getfile", "big.swf", "v1");
        request(reader, "getfile", "big.swf", "v1");
    }
    m_pManager->poll();
    EXPECT_TRUE(hoarder.closed());
    EXPECT_EQ(hoarder.bytes(), replyBytes("big.swf", "big")) << "nothing more after the limit";
    EXPECT_EQ(reader.bytes(),
              replyBytes("big.swf", "big") + replyBytes("big.swf", "big") + replyBytes("big.swf", "big"));
    const std::string output = errors.text();
    const std::string line = "closing a resource connection that leaves 67108864 reply bytes unread";
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_EQ(output.find(line), output.rfind(line)) << "one line per connection";
}

TEST_F(ResManagerReplyTest, AReusedSocketAddressDoesNotGetTheEarlierConnectionsReply)
{
    startManager();
    m_server.serve(serverPath("v1", "held.swf"), "");
    m_server.hold(serverPath("v1", "held.swf"));
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "held.swf", "v1");
    // At least one held byte shows the transfer is running before the connection closes.
    ASSERT_TRUE(pollUntil([&] { return m_server.heldBytes() >= 1; }));
    // The connection closes and the net library hands the same object out for a new one.
    m_pManager->onSocketClose(&socket);
    // The same object, and so the same pointer, is registered again as a new connection.
    connect(socket);
    m_server.releaseHeld();
    ASSERT_TRUE(pollUntil([&] { return m_stdout.contains("download end success resource: res/held.swf / 200"); }));
    m_pManager->poll();
    // The extra polls give any queued result its chance to go out, so an empty socket means the
    // old result was dropped.
    m_pManager->poll();
    EXPECT_TRUE(socket.sends().empty());
}

TEST_F(ResManagerReplyTest, TwoFieldGetfileSendsTheCachedFileWithoutVersionCheck)
{
    cacheFile("a.swf", "cached");
    startManager({{"res/a.swf", "v1"}});
    ResRecordingSocket cached;
    ResRecordingSocket missing;
    connect(cached);
    connect(missing);
    // An empty base and version make the two-field form.
    m_pManager->onRequest(&cached, "getfile", "a.swf", "", "");
    m_pManager->onRequest(&missing, "getfile", "b.swf", "", "");
    m_pManager->poll();

    EXPECT_EQ(cached.bytes(), replyBytes("a.swf", "cached"));
    // No cached file, and a two-field getfile starts no transfer, so b.swf gets the marker at
    // once.
    EXPECT_EQ(missing.bytes(), markerBytes("b.swf"));
    EXPECT_EQ(m_server.totalHits(), 0);
    EXPECT_TRUE(
        m_stdout.contains("IF_NOT(!strFileNameWithPath.empty() && !strVersion.empty()) in helper/resmanager, "));
}

TEST_F(ResManagerReplyTest, EmptyCachedFileHasDataLengthZero)
{
    cacheFile("empty.bin", "");
    startManager({{"res/empty.bin", "v1"}});
    ResRecordingSocket socket;
    connect(socket);
    request(socket, "getfile", "empty.bin", "v1");
    m_pManager->poll();

    // A zero-length file still gets a full reply, with empty data.
    EXPECT_EQ(socket.bytes(), replyBytes("empty.bin", ""));
}

TEST_F(ResManagerReplyTest, LargeFilesInARowKeepEachReplyWhole)
{
    // Files of a few MB are read into a buffer kept between replies: a smaller file after a larger one
    // must not carry the larger one's tail, and a larger one after it must be read in full.
    auto pattern = [](std::size_t size, char seed) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // Each byte depends on its position, so a stale tail or a short read shows up as a
            // mismatch.
            bytes[i] = static_cast<char>(seed + static_cast<char>(i * 31 % 251));
        }
        return bytes;
    };
    const std::string names[] = {"big.bin", "small.bin", "bigger.bin"};
    // 3 MiB, then 2 MiB plus 17 bytes, then 5 MiB: a smaller file after a larger one, then one
    // larger than both.
    const std::string contents[] = {pattern(3u << 20, 'a'), pattern((2u << 20) + 17, 'k'), pattern(5u << 20, 'z')};
    for (int i = 0; i < 3; ++i) {
        cacheFile(names[i], contents[i]);
    }
    startManager({{"res/big.bin", "v"}, {"res/small.bin", "v"}, {"res/bigger.bin", "v"}});
    for (int i = 0; i < 3; ++i) {
        ResRecordingSocket socket;
        connect(socket);
        request(socket, "getfile", names[i], "v");
        m_pManager->poll();
        EXPECT_EQ(socket.bytes(), replyBytes(names[i], contents[i])) << names[i];
        // Unregisters the socket before the object is destroyed, since the next iteration's socket
        // may sit at the same address.
        m_pManager->onSocketClose(&socket);
    }
}

TEST_F(ResManagerReplyTest, OtherCommandsAndUnregisteredConnectionsGetNoReply)
{
    cacheFile("a.swf", "cached");
    startManager({{"res/a.swf", "v1"}});
    ResRecordingSocket socket;
    ResRecordingSocket stranger; // never accepted
    connect(socket);
    // Commands are matched exactly, so getFile with a capital F is ignored like the others.
    for (const char* command : {"initmd5", "getFile", "delete", ""}) {
        request(socket, command, "a.swf", "v1");
    }
    // Never connected, so the manager does not know this socket.
    request(stranger, "getfile", "a.swf", "v1");
    // A null socket is refused, with its own check line.
    m_pManager->onRequest(nullptr, "getfile", "a.swf", base("v1"), "v1");
    m_pManager->poll();
    m_pManager->poll();

    EXPECT_TRUE(socket.sends().empty());
    EXPECT_TRUE(stranger.sends().empty());
    EXPECT_EQ(m_server.totalHits(), 0);
    EXPECT_TRUE(m_stdout.contains("IF_NOT(pSocket) in helper/resmanager, "));
}

TEST_F(ResManagerReplyTest, NameTooLongForItsCountIsCutToFit)
{
    startManager();
    ResRecordingSocket socket;
    connect(socket);
    // 70000 does not fit a 16-bit count, whose largest value is 65535, so the echoed name is cut
    // to its first 65535 characters.
    const std::string name(70000, 'n');
    m_pManager->onRequest(&socket, "getfile", name, "", "");
    m_pManager->poll();

    EXPECT_EQ(socket.bytes(), markerBytes(name.substr(0, 65535)));
}

TEST_F(ResManagerReplyTest, FolderInPlaceOfTheCachedFileGetsTheMarker)
{
    // A folder stands where the cached file would be, and the two-field getfile below reads from
    // the cache without a version check.
    std::filesystem::create_directories("res/dir.swf");
    cacheFile("a.swf", "cached");
    startManager({{"res/a.swf", "v1"}});
    ResRecordingSocket socket;
    connect(socket);
    m_pManager->onRequest(&socket, "getfile", "dir.swf", "", "");
    m_pManager->poll();
    EXPECT_EQ(socket.bytes(), markerBytes("dir.swf"));
}

// ---- Names that would leave the cache folder ----

struct NameCase
{
    const char* label;
    std::string name;
    bool bRefused;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class ResManagerNameTest : public ResFixture, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(ResManagerNameTest, NamesLeavingTheCacheFolderGetTheMarkerWithoutTransfer)
{
    const NameCase& c = GetParam();
    startManager();
    ResRecordingSocket socket;
    connect(socket);
    m_server.serve(serverPath("v1", c.name), "content");
    request(socket, "getfile", c.name, "v1");

    // The marker echoes the name only up to the NUL, so the NulByte case echoes just a.swf.
    const std::string replyName = c.name.substr(0, c.name.find('\0'));
    const std::string expected = c.bRefused ? markerBytes(replyName) : replyBytes(c.name, "content");
    EXPECT_EQ(awaitReply(socket, expected.size()), expected);
    EXPECT_EQ(m_server.totalHits(), c.bRefused ? 0 : 1);
    EXPECT_EQ(m_stdout.contains("download begin resource"), !c.bRefused) << "a refused name starts no transfer";
    // A refused name reaches neither the server nor any path above the test folder.
    EXPECT_FALSE(testsupport::fileExists(m_dir.path() + "/escaped"));
}

// A colon after a leading letter is refused, and so is a .. piece between separators of either
// kind; a later colon and dots inside a longer piece are not.
const NameCase kNameCases[] = {
    {"Absolute", "/tmp/escaped", true},
    {"AbsoluteBackslash", "\\escaped", true},
    {"DriveLetter", "C:escaped", true},
    {"LowerDriveLetter", "c:/escaped", true},
    {"ParentPiece", "../escaped", true},
    {"ParentPieceInside", "a/../../escaped", true},
    {"ParentPieceBackslash", "a\\..\\..\\escaped", true},
    {"ParentAlone", "..", true},
    {"NulByte", std::string("a.swf\0/../../escaped", 20), true},
    {"DotsInsideAName", "a..b/..c/d..", false},
    {"ColonLater", "ab:c.swf", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResManagerNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Queues, waiting requests and tick limits ----

using ResManagerQueueTest = ResFixture;

TEST_F(ResManagerQueueTest, TwelveResultsAreSpreadTenAndTwoOverTwoTicks)
{
    restest::VersionRows rows;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(i);
        cacheFile(name, name);
        rows.emplace_back("res/" + name, "v1");
    }
    startManager(rows);
    std::vector<ResRecordingSocket> sockets(12);
    for (int i = 0; i < 12; ++i) {
        connect(sockets[i]);
        request(sockets[i], "getfile", "f" + std::to_string(i), "v1");
    }
    auto answered = [&] {
        int n = 0;
        for (const auto& socket : sockets) {
            n += socket.sends().empty() ? 0 : 1;
        }
        return n;
    };

    // The first poll answers ten requests in queue order, so f10 and f11 still wait.
    m_pManager->poll();
    EXPECT_EQ(answered(), 10);
    EXPECT_TRUE(sockets[11].sends().empty()) << "results are answered in queue order";
    m_pManager->poll();
    EXPECT_EQ(answered(), 12);
    EXPECT_EQ(sockets[11].bytes(), replyBytes("f11", "f11"));
}

// A connection with many requests waiting is answered in turn with the others, so another connection's cache
// hit still goes out in the tick of its request; at its limit of unanswered requests it takes no more until
// replies have gone out.
TEST_F(ResManagerQueueTest, ConnectionWithManyRequestsTakesTurnsAndIsHeldAtItsLimit)
{
    cacheFile("a.swf", "A");
    startManager({{"res/a.swf", "v1"}});
    ResRecordingSocket busy;
    ResRecordingSocket other;
    connect(busy);
    connect(other);
    // Fills the busy connection up to its limit, checking before each request that it is still
    // accepted.
    for (size_t i = 0; i < ResManager::kMaxUnansweredRequests; ++i) {
        ASSERT_TRUE(m_pManager->acceptsRequests(&busy)) << i;
        request(busy, "getfile", "a.swf", "v1");
    }
    EXPECT_FALSE(m_pManager->acceptsRequests(&busy));
    EXPECT_TRUE(m_pManager->acceptsRequests(&other));

    request(other, "getfile", "a.swf", "v1");
    // One tick sends ten replies in all: the other connection's one and nine of busy's.
    m_pManager->poll();
    EXPECT_EQ(other.bytes(), replyBytes("a.swf", "A"));
    std::string expected;
    for (int i = 0; i < 9; ++i) {
        expected += replyBytes("a.swf", "A");
    }
    EXPECT_EQ(busy.bytes(), expected) << "ten replies a tick, shared";
    // Nine have been answered, so busy is below its limit again.
    EXPECT_TRUE(m_pManager->acceptsRequests(&busy));

    // Requests answered or dropped with their connection are no longer counted.
    for (size_t i = 0; i < ResManager::kMaxUnansweredRequests - 9; ++i) {
        m_pManager->poll();
    }
    EXPECT_EQ(busy.bytes().size(), ResManager::kMaxUnansweredRequests * replyBytes("a.swf", "A").size());
    for (size_t i = 0; i < ResManager::kMaxUnansweredRequests; ++i) {
        request(busy, "getfile", "a.swf", "v1");
    }
    EXPECT_FALSE(m_pManager->acceptsRequests(&busy));
    // Closing drops the full count, so a new connection at the same address starts at zero.
    m_pManager->onSocketClose(&busy);
    connect(busy); // the same address, a new connection
    EXPECT_TRUE(m_pManager->acceptsRequests(&busy));
}

TEST_F(ResManagerQueueTest, RegetfileWhileATransferIsInFlightWaitsAndGetsTheMarker)
{
    startManager();
    m_server.serve(serverPath("v1", "a.swf"), "fresh");
    ResRecordingSocket first;
    ResRecordingSocket second;
    connect(first);
    connect(second);
    request(first, "getfile", "a.swf", "v1");
    // The regetfile arrives while the getfile's transfer is in flight. It waits on that transfer
    // and gets the marker rather than starting a second one.
    request(second, "regetfile", "a.swf", "v1");

    pollUntil([&] { return !first.sends().empty() && !second.sends().empty(); });
    EXPECT_EQ(first.bytes(), replyBytes("a.swf", "fresh"));
    EXPECT_EQ(second.bytes(), markerBytes("a.swf"));
    EXPECT_EQ(m_server.hits(serverPath("v1", "a.swf")), 1);
}

TEST_F(ResManagerQueueTest, ClosedConnectionGetsNoReplyAndReleasesThePath)
{
    startManager();
    // Held, so that the transfer is still running when the second request comes (a finished one would make
    // that request a cache hit).
    m_server.serve(serverPath("v1", "a.swf"), "");
    m_server.hold(serverPath("v1", "a.swf"));
    ResRecordingSocket gone;
    ResRecordingSocket waiting;
    connect(gone);
    connect(waiting);
    request(gone, "getfile", "a.swf", "v1");
    ASSERT_TRUE(pollUntil([&] { return m_server.heldBytes() >= 1; }));
    m_pManager->onSocketClose(&gone);
    // It joins the transfer started for the closed connection.
    request(waiting, "getfile", "a.swf", "v1"); // waits for the transfer of the closed connection
    m_server.releaseHeld();

    // The waiting request is answered only once the closed connection's result left the in-flight set.
    EXPECT_EQ(awaitReply(waiting, markerBytes("a.swf").size()), markerBytes("a.swf"));
    EXPECT_TRUE(gone.sends().empty());

    // The path is free again: a new request starts a new transfer.
    ResRecordingSocket again;
    connect(again);
    // regetfile forces a new transfer of the path, which carries the held body of a thousand 'x'
    // bytes.
    request(again, "regetfile", "a.swf", "v1");
    const std::string body(1000, 'x');
    EXPECT_EQ(awaitReply(again, replyBytes("a.swf", body).size()), replyBytes("a.swf", body));
    // Two server requests: the closed connection's transfer and this one.
    EXPECT_EQ(m_server.hits(serverPath("v1", "a.swf")), 2);
}

TEST_F(ResManagerQueueTest, ConnectionBookkeepingWritesItsCheckLines)
{
    startManager();
    ResRecordingSocket socket;
    connect(socket);
    // Registering the same socket twice and closing it twice each log one of the check lines
    // below.
    connect(socket);
    m_pManager->onSocketClose(&socket);
    m_pManager->onSocketClose(&socket);

    EXPECT_TRUE(m_stdout.contains("IF_OK(m_mapSocket.find(pSocket) == m_mapSocket.end()) in helper/resmanager, "));
    EXPECT_TRUE(m_stdout.contains("IF_OK(m_mapSocket.find(pSocket) != m_mapSocket.end()) in helper/resmanager, "));
}

// ---- The exit rule ----

using ResManagerExitTest = ResFixture;

TEST_F(ResManagerExitTest, LauncherPresentKeepsTheServiceRunning)
{
    startManager();
    // Two polls with the launcher still present.
    m_pManager->poll();
    m_pManager->poll();
    EXPECT_TRUE(g_bRunning);
    EXPECT_FALSE(m_stdout.hasLineEndingWith(" exit"));
}

TEST_F(ResManagerExitTest, LauncherGoneAbortsRunningTransfersAndDropsEverything)
{
    startManager();
    ResRecordingSocket sockets[7];
    for (int i = 0; i < 7; ++i) {
        const std::string name = "held" + std::to_string(i);
        m_server.serve(serverPath("v1", name), "content");
        m_server.hold(serverPath("v1", name));
        connect(sockets[i]);
        request(sockets[i], "getfile", name, "v1");
    }
    // Five workers are busy with transfers that trickle a byte every 200 ms; two tasks stay queued.
    ASSERT_TRUE(pollUntil([&] { return m_server.totalHits() == 5 && m_server.heldBytes() >= 5; }));

    // With the fixture's launcher pid at zero, the next poll finds no launcher.
    m_nLauncherPid = 0;
    m_pManager->poll();
    EXPECT_FALSE(g_bRunning);
    // Two of the seven tasks were still queued when the exit came.
    EXPECT_TRUE(m_stdout.hasLineEndingWith("exist download size: 2"));
    EXPECT_TRUE(m_stdout.hasLineEndingWith(" exit"));

    // The held transfers never end by themselves (a thousand bytes at five a second): stop returns only
    // because they are aborted. Their temporary files are gone, nothing is answered or recorded, and the
    // queued tasks never reach the server.
    const auto started = std::chrono::steady_clock::now();
    m_pManager->stop();
    // Only a hang guard: half the 200 s the held transfers would take, far beyond an abort on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(100)) << "hang guard";
    m_pManager->poll();
    for (const auto& socket : sockets) {
        EXPECT_TRUE(socket.sends().empty());
    }
    // Still five, so the two queued tasks never started.
    EXPECT_EQ(m_server.totalHits(), 5);
    EXPECT_TRUE(cachedFiles().empty());
    // The aborted transfers leave neither a file nor a version row behind.
    EXPECT_TRUE(restest::readVersionRows("resdata.s3db").empty());
}

TEST_F(ResManagerExitTest, StopAbortsARunningTransferAndStartsNoOther)
{
    cacheFile("held.swf", "old bytes");
    startManager({{"res/held.swf", "v0"}});
    const std::string path = serverPath("v1", "held.swf");
    m_server.serve(path, "");
    m_server.hold(path);
    ResRecordingSocket running;
    connect(running);
    request(running, "getfile", "held.swf", "v1");
    ASSERT_TRUE(pollUntil([&] { return m_server.heldBytes() >= 1; }));

    // Stop aborts the held transfer, and its result is never answered.
    m_pManager->stop();
    // The cached copy and its record are as they were, and no temporary file is left.
    EXPECT_EQ(cachedFiles(), std::vector<std::string>{"held.swf"});
    EXPECT_EQ(testsupport::readFile("res/held.swf"), "old bytes");
    EXPECT_EQ(restest::readVersionRows("resdata.s3db"), (VersionRows{{"res/held.swf", "v0"}}));
    m_pManager->poll();
    EXPECT_TRUE(running.sends().empty());

    // Without workers a new task stays queued.
    m_server.serve(serverPath("v1", "late.swf"), "late");
    ResRecordingSocket late;
    connect(late);
    request(late, "getfile", "late.swf", "v1");
    m_nLauncherPid = 0;
    m_pManager->poll();
    // The new task stays queued, because stop left no worker to take it.
    EXPECT_TRUE(m_stdout.hasLineEndingWith("exist download size: 1"));
    EXPECT_EQ(m_server.hits(serverPath("v1", "late.swf")), 0);
    EXPECT_TRUE(late.sends().empty());
}

} // namespace
