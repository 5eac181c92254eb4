/*
 * Drives a real NetManager over the staged libnet.so with loopback clients, using a RecordingOwner
 * in place of the resource owner. The fixture moves into a temporary folder, captures output for
 * the log checks and starts the manager on free ports. Each tick is one poll, and the owner stamps
 * every callback with that tick's number. Tests send framed requests and tick until the owner has
 * seen them, often using a marker request on a second connection as a barrier. They cover field
 * splitting, partial and batched frames, the per-tick share, holding back a connection, refused
 * frame lengths, policy ports, closed connections, start-up failures and debug lines.
 */
#include "NetManager.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FreePorts.h"
#include "IResourceOwner.h"
#include "LoopbackClient.h"
#include "OutputCapture.h"
#include "ServiceSwitches.h"
#include "TempDir.h"

using testing::HasSubstr;
using testing::Not;
using testsupport::LoopbackClient;
using testsupport::OutputCapture;

namespace {

// The explicit lengths keep the NUL byte each literal ends with, which a plain literal constructor
// would stop at. The request is 22 characters plus that NUL.
const std::string kPolicyRequest("<policy-file-request/>\0", 23);
const std::string
    kPolicyAnswer("<?xml version=\"1.0\"?><cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"/>"
                  "<allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>\0",
                  162);

// One owner call as recorded: the socket it came from, its four texts, and the tick whose poll
// made it.
struct Request
{
    ISocket* pSocket;
    std::vector<std::string> vecTexts; // command, name, base address, version
    int nTick;
};

// Stands in for the resource owner: records every call with the tick it happened in.
class RecordingOwner : public IResourceOwner
{
public:
    // Accepted sockets are kept in order, so the last entry is the connection accepted most
    // recently.
    void onSocketAccept(ISocket* pSocket) override { vecAccepted.push_back(pSocket); }
    void onSocketClose(ISocket* pSocket) override { vecClosed.push_back({pSocket, nTick}); }
    // The request is recorded before the throw, so a frame whose handling raised still appears in
    // vecRequests.
    void onRequest(ISocket* pSocket, std::string strCommand, std::string strLocalPath, std::string strURL,
                   std::string strVersion) override
    {
        vecRequests.push_back({pSocket, {strCommand, strLocalPath, strURL, strVersion}, nTick});
        if (strCommand == "throw") {
            throw std::runtime_error("the owner failed");
        }
    }

    // Returning false for a socket in setFull is how a test tells the manager to hold back that
    // connection's frames.
    bool acceptsRequests(ISocket* pSocket) override { return setFull.count(pSocket) == 0; }

    // Filters the log by socket while keeping arrival order, so index 0 is the connection's first
    // request.
    std::vector<Request> requestsFrom(ISocket* pSocket) const
    {
        std::vector<Request> vecFrom;
        std::copy_if(vecRequests.begin(), vecRequests.end(), std::back_inserter(vecFrom),
                     [&](const Request& request) { return request.pSocket == pSocket; });
        return vecFrom;
    }
    // Counts closes instead of testing for presence, so a second report of the same close is
    // caught.
    size_t closedCount(ISocket* pSocket) const
    {
        return std::count_if(vecClosed.begin(), vecClosed.end(),
                             [&](const std::pair<ISocket*, int>& closed) { return closed.first == pSocket; });
    }

    // Incremented by the fixture before each poll, so every callback made during one poll carries
    // the same number.
    int nTick = 0;
    std::set<ISocket*> setFull; // connections whose further requests must wait
    std::vector<ISocket*> vecAccepted;
    std::vector<std::pair<ISocket*, int>> vecClosed;
    std::vector<Request> vecRequests;
};

// A length prefix: n as 4 bytes little-endian.
std::string lengthPrefix(uint32_t n)
{
    // For example, 13 gives the bytes 0x0D, 0, 0, 0. The top byte needs no mask, since a 32-bit
    // value shifted by 24 keeps only 8 bits.
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

// Missing fields default to empty, so a two-field request compares equal to the four texts the
// owner is handed.
std::vector<std::string> texts(const std::string& a, const std::string& b, const std::string& c = "",
                               const std::string& d = "")
{
    return {a, b, c, d};
}

// A service on three free ports with the real libnet.so, run in a temporary working folder (the log file
// goes there). Output is captured so that tests can read the log lines.
class NetManagerTest : public testing::Test
{
protected:
    // m_workingDir is built from m_dir's path, which works because m_dir is declared first and so
    // constructed first; it is also destroyed last, after the working folder is restored.
    NetManagerTest() : m_workingDir(m_dir.path()), m_vecPorts(testsupport::freeLoopbackPorts(4)) {}

    // The manager is destroyed before the switch is cleared. The switch goes back to off so the
    // next test starts without debug lines.
    ~NetManagerTest() override
    {
        m_pManager.reset();
        g_bDebug = false;
    }

    NetPorts ports() const { return NetPorts{m_vecPorts[0], m_vecPorts[1], m_vecPorts[2], m_vecPorts[3]}; }

    // Defaults to the staged network library; the library tests pass a missing or unsuitable one.
    void start(const std::string& strLibrary = testsupport::stageDir() + "/libnet.so")
    {
        m_pManager = std::make_unique<NetManager>(m_owner, strLibrary, ports());
        m_pManager->start();
    }

    void tick()
    {
        // Incrementing before poll makes a request's tick number the count of polls so far, this
        // one included.
        ++m_owner.nTick;
        m_pManager->poll();
    }

    // Ticks until pred holds or timeoutMs passed. A short pause between ticks keeps the loop from spinning
    // while the peer's bytes travel.
    bool tickUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
    {
        // pred is checked after each tick and only then the deadline, so even a timeout of zero
        // gives one tick and one check.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            tick();
            if (pred()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A connection to the resource port, with the socket the service sees for it.
    std::pair<std::unique_ptr<LoopbackClient>, ISocket*> connectResource()
    {
        auto pClient = std::make_unique<LoopbackClient>(m_vecPorts[2]);
        const size_t nBefore = m_owner.vecAccepted.size();
        // Succeeds only when the client connected and a tick accepted one more socket. It assumes
        // nothing else connects meanwhile, so back() is this client's socket.
        if (!pClient->connected() || !tickUntil([&] { return m_owner.vecAccepted.size() > nBefore; })) {
            return {nullptr, nullptr};
        }
        return {std::move(pClient), m_owner.vecAccepted.back()};
    }

    // Sends a marker request on another connection and ticks until it arrives: bytes sent on any
    // connection before the marker have then been read.
    bool barrier(LoopbackClient& client, ISocket* pSocket)
    {
        // The marker is a valid two-field request, so it reaches the owner. Counting first means
        // an earlier marker cannot end this wait.
        const size_t nBefore = m_owner.requestsFrom(pSocket).size();
        return client.send(LoopbackClient::frame("getfile,barrier")) &&
               tickUntil([&] { return m_owner.requestsFrom(pSocket).size() > nBefore; });
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedWorkingDir m_workingDir;
    OutputCapture m_output;
    std::vector<uint16_t> m_vecPorts;
    RecordingOwner m_owner;
    std::unique_ptr<NetManager> m_pManager;
};

// ---- Framing and fields -------------------------------------------------------------------------------

struct FieldCase
{
    const char* szName;
    std::string strPayload;
    std::optional<std::vector<std::string>> optTexts; // what the owner is handed; none: the frame is dropped
    const char* szCheckLine;                          // the check line written, or null for none at all
};

// Prints only the case name when gtest shows a parameter.
void PrintTo(const FieldCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class NetManagerFieldTest : public NetManagerTest, public testing::WithParamInterface<FieldCase>
{
};

TEST_P(NetManagerFieldTest, FrameIsSplitIntoTheRequestTexts)
{
    // Each case's payload is framed and sent. The expected list is the case's texts, if it has
    // any, followed by the marker's.
    const FieldCase& row = GetParam();
    start();
    auto [pClient, pSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);

    // The frame under test and a marker behind it in one send: the marker shows the frame was consumed.
    ASSERT_TRUE(pClient->send(LoopbackClient::frame(row.strPayload) + LoopbackClient::frame("getfile,barrier")));
    // Waiting for the marker to be the last request, rather than for any request, also covers the
    // cases that hand the owner nothing.
    ASSERT_TRUE(tickUntil([&] {
        return !m_owner.requestsFrom(pSocket).empty() && m_owner.requestsFrom(pSocket).back().vecTexts[1] == "barrier";
    }));

    std::vector<std::vector<std::string>> vecExpected;
    if (row.optTexts) {
        vecExpected.push_back(*row.optTexts);
    }
    vecExpected.push_back(texts("getfile", "barrier"));
    std::vector<std::vector<std::string>> vecSeen;
    for (const Request& request : m_owner.requestsFrom(pSocket)) {
        vecSeen.push_back(request.vecTexts);
    }
    EXPECT_EQ(vecSeen, vecExpected);

    // Cases with a check line expect that exact text in the output. The others expect no "iferr"
    // text at all, so their frames are dropped without a log line.
    if (row.szCheckLine != nullptr) {
        EXPECT_THAT(m_output.text(), HasSubstr(row.szCheckLine));
    } else {
        EXPECT_THAT(m_output.text(), Not(HasSubstr("iferr")));
    }
}

// The version is the last non-empty slash piece of the address: "x/r/abc/" gives "abc". Empty
// fields are skipped before counting, so ",,getfile,,a.swf," still has two fields. One or four
// fields are dropped quietly, while an empty frame or commas alone log a check line.
INSTANTIATE_TEST_SUITE_P(
    Payloads, NetManagerFieldTest,
    testing::Values(FieldCase{"TwoFields", "getfile,a.swf", texts("getfile", "a.swf"), nullptr},
                    FieldCase{"ThreeFieldsVersionIsLastPiece", "getfile,a.swf,x/r/abc/",
                              texts("getfile", "a.swf", "x/r/abc/", "abc"), nullptr},
                    FieldCase{"AbsoluteAddress", "regetfile,ui/b.swf,http://h:1/r/1.2.3",
                              texts("regetfile", "ui/b.swf", "http://h:1/r/1.2.3", "1.2.3"), nullptr},
                    FieldCase{"EmptyFieldsAreDropped", ",,getfile,,a.swf,", texts("getfile", "a.swf"), nullptr},
                    FieldCase{"OneFieldDroppedSilently", "getfile", std::nullopt, nullptr},
                    FieldCase{"FourFieldsDroppedSilently", "a,b,c,d", std::nullopt, nullptr},
                    FieldCase{"EmptyFrame", "", std::nullopt, "IF_OK(vecResRequest.size() >= 1) in helper/netmanager"},
                    FieldCase{"OnlyCommas", ",,,", std::nullopt,
                              "IF_OK(vecResRequest.size() >= 1) in helper/netmanager"},
                    FieldCase{"AddressOfSlashesOnly", "getfile,a.swf,///", std::nullopt,
                              "IF_OK(vecResURL.size() > 0) in helper/netmanager"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.szName); });

TEST_F(NetManagerTest, FrameSplitAcrossChunksIsHandledOnceComplete)
{
    start();
    auto [pClient, pSocket] = connectResource();
    auto [pMarker, pMarkerSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);
    ASSERT_NE(pMarkerSocket, nullptr);

    const std::string strFrame = LoopbackClient::frame("getfile,ui/main.swf,x/r/abc/");
    // Cut inside the length prefix, inside the payload, and the rest.
    for (const auto& [nFrom, nTo] : {std::pair<size_t, size_t>{0, 2}, {2, 9}, {9, strFrame.size()}}) {
        EXPECT_TRUE(m_owner.requestsFrom(pSocket).empty());
        ASSERT_TRUE(pClient->send(strFrame.substr(nFrom, nTo - nFrom)));
        // A barrier on the other connection makes sure each piece was read before the next one is
        // sent.
        ASSERT_TRUE(barrier(*pMarker, pMarkerSocket));
    }
    ASSERT_EQ(m_owner.requestsFrom(pSocket).size(), 1u);
    EXPECT_EQ(m_owner.requestsFrom(pSocket)[0].vecTexts, texts("getfile", "ui/main.swf", "x/r/abc/", "abc"));

    // The connection goes on carrying requests.
    ASSERT_TRUE(pClient->send(LoopbackClient::frame("getfile,next.swf")));
    ASSERT_TRUE(tickUntil([&] { return m_owner.requestsFrom(pSocket).size() == 2; }));
    EXPECT_EQ(m_owner.requestsFrom(pSocket)[1].vecTexts, texts("getfile", "next.swf"));
}

TEST_F(NetManagerTest, SeveralFramesInOneChunkAreHandledInOrderInOneTick)
{
    start();
    auto [pClient, pSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);

    ASSERT_TRUE(pClient->send(LoopbackClient::frame("getfile,1.swf") + LoopbackClient::frame("getfile,2.swf,u/v2/") +
                              LoopbackClient::frame("getfile,3.swf")));
    // The wait ends at the first request; all three must then be present.
    ASSERT_TRUE(tickUntil([&] { return !m_owner.requestsFrom(pSocket).empty(); }));

    const std::vector<Request> vecRequests = m_owner.requestsFrom(pSocket);
    ASSERT_EQ(vecRequests.size(), 3u);
    EXPECT_EQ(vecRequests[0].vecTexts, texts("getfile", "1.swf"));
    EXPECT_EQ(vecRequests[1].vecTexts, texts("getfile", "2.swf", "u/v2/", "v2"));
    EXPECT_EQ(vecRequests[2].vecTexts, texts("getfile", "3.swf"));
    // Equal tick numbers for the first and third frames mean all three were handled in one poll.
    EXPECT_EQ(vecRequests[0].nTick, vecRequests[2].nTick);
}

// A connection gets a share of each tick: the frames beyond it wait, in order, for the next ticks, while
// another connection's frame is handled in the tick it arrives.
TEST_F(NetManagerTest, FramesBeyondTheTickShareWaitForLaterTicks)
{
    start();
    auto [pFlood, pFloodSocket] = connectResource();
    auto [pGood, pGoodSocket] = connectResource();
    ASSERT_NE(pFloodSocket, nullptr);
    ASSERT_NE(pGoodSocket, nullptr);

    // Two full shares plus 44 frames cannot fit in two ticks, so at least three ticks must carry
    // them, as checked below.
    const size_t nFrames = 2 * NetManager::kMaxFramesPerTick + 44;
    std::string strFlood;
    for (size_t i = 0; i < nFrames; ++i) {
        strFlood += LoopbackClient::frame("getfile," + std::to_string(i));
    }
    ASSERT_TRUE(pFlood->send(strFlood));
    ASSERT_TRUE(tickUntil([&] { return !m_owner.requestsFrom(pFloodSocket).empty(); }));
    // The tick of the first flood request. The good frame is sent only after it, so it must be
    // handled in a later tick.
    const int nFirstTick = m_owner.nTick;
    ASSERT_TRUE(pGood->send(LoopbackClient::frame("getfile,good.swf")));
    ASSERT_TRUE(tickUntil([&] { return m_owner.requestsFrom(pFloodSocket).size() == nFrames; }));
    ASSERT_TRUE(tickUntil([&] { return !m_owner.requestsFrom(pGoodSocket).empty(); }));

    const std::vector<Request> vecFlood = m_owner.requestsFrom(pFloodSocket);
    std::map<int, size_t> mapPerTick;
    for (size_t i = 0; i < vecFlood.size(); ++i) {
        EXPECT_EQ(vecFlood[i].vecTexts, texts("getfile", std::to_string(i)));
        ++mapPerTick[vecFlood[i].nTick];
    }
    // No tick may hand the owner more of the flood than one share.
    for (const auto& [nTick, nCount] : mapPerTick) {
        EXPECT_LE(nCount, NetManager::kMaxFramesPerTick) << "tick " << nTick;
    }
    EXPECT_GE(mapPerTick.size(), 3u);
    // The good frame's tick comes before the flood's last, so it was not queued behind the whole
    // flood.
    EXPECT_LT(m_owner.requestsFrom(pGoodSocket)[0].nTick, vecFlood.back().nTick)
        << "the good frame waits for no share of the other connection";
    EXPECT_GT(m_owner.requestsFrom(pGoodSocket)[0].nTick, nFirstTick);
    EXPECT_EQ(m_owner.closedCount(pFloodSocket), 0u);
}

// While the owner takes no more requests of a connection, its frames are neither handled nor read any
// further; once it takes them again they come in order, and the connection's bytes stayed within the bound.
TEST_F(NetManagerTest, ConnectionWhoseRequestsMustWaitIsLeftUnread)
{
    start();
    auto [pClient, pSocket] = connectResource();
    auto [pMarker, pMarkerSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);
    ASSERT_NE(pMarkerSocket, nullptr);

    ASSERT_TRUE(pClient->send(LoopbackClient::frame("getfile,first.swf")));
    ASSERT_TRUE(tickUntil([&] { return m_owner.requestsFrom(pSocket).size() == 1; }));
    // From here on, acceptsRequests returns false for this socket.
    m_owner.setFull.insert(pSocket);
    // The client sends until the kernel takes no more: nothing drains its buffers.
    const std::string strAddress = "http://h/" + std::string(1000, 'a') + "/v1";
    // The long address makes each frame over a thousand bytes, so the kernel buffers fill after
    // fewer sends.
    const std::string strFrame = LoopbackClient::frame("getfile,next.swf," + strAddress);
    size_t nSent = 0;
    // Twenty rounds of sending until a non-blocking send fails. Each round is followed by a
    // barrier, which gives the manager ticks in which it could read more. After each barrier, the
    // connection's receive buffer must stay within kMaxWaitingBytes.
    for (int nRound = 0; nRound < 20; ++nRound) {
        for (;;) {
            // Resuming at nSent modulo the frame size keeps the stream a run of whole frames after
            // a partial send. With a 1033-byte frame and 1500 bytes sent, the next send starts at
            // offset 467.
            const size_t nAt = nSent % strFrame.size();
            const ssize_t n =
                ::send(pClient->fd(), strFrame.data() + nAt, strFrame.size() - nAt, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            nSent += static_cast<size_t>(n);
        }
        ASSERT_TRUE(barrier(*pMarker, pMarkerSocket));
        // value_or(0) treats a connection the manager no longer tracks as holding nothing.
        EXPECT_LE(m_pManager->receiveBufferCapacity(pSocket).value_or(0), NetManager::kMaxWaitingBytes);
    }
    // Only the request sent before the hold reached the owner, and being held did not close the
    // connection.
    EXPECT_EQ(m_owner.requestsFrom(pSocket).size(), 1u);
    EXPECT_EQ(m_owner.closedCount(pSocket), 0u);

    m_owner.setFull.clear();
    // The first request plus every whole frame sent; a trailing part frame is never completed and
    // is not counted. For example, 5166 bytes of 1033-byte frames are five frames and one byte, so
    // nAll is 6.
    const size_t nAll = 1 + nSent / strFrame.size();
    // The long timeout allows for the many ticks needed to hand over all the held frames.
    EXPECT_TRUE(tickUntil([&] { return m_owner.requestsFrom(pSocket).size() == nAll; }, 60000));
    const std::vector<Request> vecRequests = m_owner.requestsFrom(pSocket);
    ASSERT_EQ(vecRequests.size(), nAll);
    // The last request counted is a complete copy of the repeated frame, with its address and
    // version intact.
    EXPECT_EQ(vecRequests.back().vecTexts, texts("getfile", "next.swf", strAddress, "v1"));
}

TEST_F(NetManagerTest, FrameWhoseHandlingRaisedIsConsumedAndReadingGoesOn)
{
    start();
    auto [pClient, pSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);

    // The owner throws on the first frame's command, and the second frame shares its chunk.
    ASSERT_TRUE(pClient->send(LoopbackClient::frame("throw,1.swf") + LoopbackClient::frame("getfile,2.swf")));
    ASSERT_TRUE(tickUntil([&] { return !m_owner.requestsFrom(pSocket).empty(); }));
    // The frames behind the failed one wait for the connection's next chunk.
    ASSERT_TRUE(pClient->send(LoopbackClient::frame("getfile,3.swf")));
    ASSERT_TRUE(tickUntil([&] { return m_owner.requestsFrom(pSocket).size() >= 3; }));

    std::vector<std::string> vecNames;
    for (const Request& request : m_owner.requestsFrom(pSocket)) {
        vecNames.push_back(request.vecTexts[1]);
    }
    // All three arrive once and in order; the frame whose handling raised is not handed over
    // again.
    EXPECT_THAT(vecNames, testing::ElementsAre("1.swf", "2.swf", "3.swf"));
}

// ---- Policy ports -------------------------------------------------------------------------------------

class NetManagerPolicyTest : public NetManagerTest, public testing::WithParamInterface<int>
{
};

TEST_P(NetManagerPolicyTest, PolicyRequestGetsTheExactAnswer)
{
    start();
    // The parameter indexes m_vecPorts, and indexes 0 and 1 are the first two ports of NetPorts.
    LoopbackClient client(m_vecPorts[GetParam()]);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(kPolicyRequest));
    ASSERT_TRUE(tickUntil([&] {
        client.drain();
        return client.received().size() >= kPolicyAnswer.size();
    }));
    // The answer must match byte for byte, including its final NUL.
    EXPECT_EQ(client.received(), kPolicyAnswer);
}

INSTANTIATE_TEST_SUITE_P(Ports, NetManagerPolicyTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("FirstPolicyPort") : std::string("SecondPolicyPort");
                         });

// A length prefix asking for more than has arrived keeps the bytes waiting, unanswered, while the other
// connections go on.
struct WaitingCase
{
    const char* szName;
    std::string strBytes;
};

void PrintTo(const WaitingCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class NetManagerWaitingTest : public NetManagerTest, public testing::WithParamInterface<WaitingCase>
{
};

TEST_P(NetManagerWaitingTest, IncompleteFrameWaitsForTheRest)
{
    start();
    auto [pClient, pSocket] = connectResource();
    auto [pMarker, pMarkerSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);
    ASSERT_NE(pMarkerSocket, nullptr);

    ASSERT_TRUE(pClient->send(GetParam().strBytes));
    // Two barriers let at least two full polls pass while the incomplete frame waits.
    ASSERT_TRUE(barrier(*pMarker, pMarkerSocket));
    ASSERT_TRUE(barrier(*pMarker, pMarkerSocket));
    // Draining shows that the service sent nothing back on this connection.
    pClient->drain();
    EXPECT_EQ(pClient->received(), "");
    EXPECT_TRUE(m_owner.requestsFrom(pSocket).empty());
    EXPECT_EQ(m_owner.closedCount(pSocket), 0u);
}

// PrefixOnly declares 13 bytes and sends none of them. LengthAtTheLimit declares the largest
// length allowed but sends only 14 payload bytes, so it must be kept waiting rather than refused.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, NetManagerWaitingTest,
    testing::Values(WaitingCase{"PrefixOnly", lengthPrefix(13)},
                    WaitingCase{"LengthAtTheLimit", lengthPrefix(NetManager::kMaxFrameLength) + "getfile,a.swf,"}),
    [](const testing::TestParamInfo<WaitingCase>& info) { return std::string(info.param.szName); });

// A frame length no request can need closes the connection at once: its bytes are dropped, nothing after
// them is read, and the other connections go on undisturbed.
struct HostileCase
{
    const char* szName;
    std::string strBefore;  // whole frames sent first, which are handled
    std::string strHostile; // starts with the length prefix that is refused
};

void PrintTo(const HostileCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class NetManagerHostileTest : public NetManagerTest, public testing::WithParamInterface<HostileCase>
{
};

TEST_P(NetManagerHostileTest, ImpossibleFrameLengthClosesTheConnectionAndFreesItsBytes)
{
    const HostileCase& row = GetParam();
    start();
    auto [pGood, pGoodSocket] = connectResource();
    auto [pHostile, pHostileSocket] = connectResource();
    ASSERT_NE(pGoodSocket, nullptr);
    ASSERT_NE(pHostileSocket, nullptr);
    // The good client's frame waits half-sent while the hostile one is refused.
    const std::string strGoodFrame = LoopbackClient::frame("getfile,good.swf,http://h/r/7");
    // The first 9 bytes are the length prefix and five payload bytes, so the good frame stays
    // incomplete while the hostile connection is dealt with.
    ASSERT_TRUE(pGood->send(strGoodFrame.substr(0, 9)));

    ASSERT_TRUE(pHostile->send(row.strBefore + row.strHostile));
    ASSERT_TRUE(tickUntil([&] { return m_owner.closedCount(pHostileSocket) == 1; }));
    // After the close, the manager keeps no receive buffer for that socket.
    EXPECT_EQ(m_pManager->receiveBufferCapacity(pHostileSocket), std::nullopt);
    // The peer sees its connection closed.
    EXPECT_TRUE(pHostile->waitForClose());
    // strBefore holds at most one frame in these cases, so the hostile connection handed over one
    // request or none.
    const size_t nBefore = row.strBefore.empty() ? 0 : 1;
    EXPECT_EQ(m_owner.requestsFrom(pHostileSocket).size(), nBefore);

    // Later ticks neither read it nor report it again; the good client's frame completes.
    ASSERT_TRUE(pGood->send(strGoodFrame.substr(9)));
    ASSERT_TRUE(tickUntil([&] { return !m_owner.requestsFrom(pGoodSocket).empty(); }));
    // A barrier on the good connection lets more ticks pass, in which a second close report or a
    // read of the hostile bytes would show up.
    ASSERT_TRUE(barrier(*pGood, pGoodSocket));
    EXPECT_EQ(m_owner.requestsFrom(pGoodSocket)[0].vecTexts, texts("getfile", "good.swf", "http://h/r/7", "7"));
    EXPECT_EQ(m_owner.closedCount(pHostileSocket), 1u);
    EXPECT_EQ(m_owner.closedCount(pGoodSocket), 0u);
    EXPECT_EQ(m_owner.requestsFrom(pHostileSocket).size(), nBefore);

    // One line, naming the length the peer declared.
    const uint32_t nDeclared = uint32_t{static_cast<unsigned char>(row.strHostile[0])} |
                               uint32_t{static_cast<unsigned char>(row.strHostile[1])} << 8 |
                               uint32_t{static_cast<unsigned char>(row.strHostile[2])} << 16 |
                               uint32_t{static_cast<unsigned char>(row.strHostile[3])} << 24;
    // The limit in this text is written out, not taken from kMaxFrameLength.
    const std::string strLine = "closed a resource connection that declared a frame of " + std::to_string(nDeclared) +
                                " bytes (at most 1048576)";
    const std::string strOutput = m_output.text();
    const size_t nFirst = strOutput.find(strLine);
    EXPECT_NE(nFirst, std::string::npos) << strOutput;
    // A search starting just after the first match must find nothing, so the close is logged once.
    EXPECT_EQ(strOutput.find("closed a resource connection", nFirst + 1), std::string::npos) << strOutput;
    EXPECT_THAT(strOutput, Not(HasSubstr("iferr")));
}

// Each case's hostile part is refused by its length prefix; HttpAfterAGoodFrame first sends a
// whole frame that is still handled.
INSTANTIATE_TEST_SUITE_P(
    FirstBytes, NetManagerHostileTest,
    testing::Values(
        HostileCase{"HttpGet", "", "GET / HTTP/1.1\r\nHost: 127.0.0.1:8490\r\n\r\n"},
        // A page's fetch() with a body: nothing of the body may be kept.
        HostileCase{"HttpPostWithBody", "",
                    "POST /upload HTTP/1.1\r\nHost: 127.0.0.1:8490\r\nContent-Type: text/plain\r\n"
                    "Content-Length: 32768\r\n\r\n" +
                        std::string(32768, 'x')},
        HostileCase{"HttpOptions", "", "OPTIONS / HTTP/1.1\r\nOrigin: http://example.com\r\n\r\n"},
        // "<pol" reads as about 1.8 GB: the resource port is not a policy port.
        HostileCase{"PolicyRequest", "", kPolicyRequest},
        // 4 + L does not fit in 32 bits: it must not wrap into a short frame either.
        HostileCase{"LengthOfFourGiBLessOne", "", lengthPrefix(0xFFFFFFFFu) + LoopbackClient::frame("getfile,a.swf")},
        HostileCase{"LengthJustOverTheLimit", "",
                    lengthPrefix(NetManager::kMaxFrameLength + 1) + "getfile,a.swf," + std::string(4096, 'a')},
        HostileCase{"HttpAfterAGoodFrame", LoopbackClient::frame("getfile,first.swf"), "GET / HTTP/1.1\r\n\r\n"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.szName); });

// The longest frame allowed, arriving in pieces over many ticks, is kept and handled; the bytes waiting
// meanwhile stay within the bound, and the memory goes back once the frame is consumed.
TEST_F(NetManagerTest, FrameOfTheLimitSentSlowlyIsHandled)
{
    start();
    auto [pClient, pSocket] = connectResource();
    auto [pMarker, pMarkerSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);
    ASSERT_NE(pMarkerSocket, nullptr);

    const std::string strHead = "getfile,big.swf,http://h/";
    const std::string strTail = "/v9";
    const std::string strAddress =
        "http://h/" + std::string(NetManager::kMaxFrameLength - strHead.size() - strTail.size(), 'a') + strTail;
    const std::string strFrame = LoopbackClient::frame("getfile,big.swf," + strAddress);
    ASSERT_EQ(strFrame.size(), 4 + size_t{NetManager::kMaxFrameLength});

    // Pieces of 100000 bytes, each followed by a barrier, spread the frame over many ticks.
    const size_t nPiece = 100000;
    for (size_t nFrom = 0; nFrom < strFrame.size(); nFrom += nPiece) {
        EXPECT_TRUE(m_owner.requestsFrom(pSocket).empty());
        ASSERT_TRUE(pClient->send(strFrame.substr(nFrom, nPiece)));
        ASSERT_TRUE(barrier(*pMarker, pMarkerSocket));
        // While only part of the frame has arrived, the connection's buffer stays within the
        // bound.
        EXPECT_LE(m_pManager->receiveBufferCapacity(pSocket).value_or(0), NetManager::kMaxWaitingBytes);
    }
    ASSERT_TRUE(tickUntil([&] { return !m_owner.requestsFrom(pSocket).empty(); }));
    ASSERT_EQ(m_owner.requestsFrom(pSocket).size(), 1u);
    EXPECT_EQ(m_owner.requestsFrom(pSocket)[0].vecTexts, texts("getfile", "big.swf", strAddress, "v9"));
    EXPECT_EQ(m_owner.closedCount(pSocket), 0u);
    // Once the frame is consumed, the buffer shrinks back to at most one chunk's capacity.
    EXPECT_LE(m_pManager->receiveBufferCapacity(pSocket).value_or(0), size_t{NetManager::kMaxChunkLength});
    EXPECT_THAT(m_output.text(), Not(HasSubstr("closed a resource connection")));

    // The connection goes on carrying requests.
    ASSERT_TRUE(pClient->send(LoopbackClient::frame("getfile,next.swf")));
    ASSERT_TRUE(tickUntil([&] { return m_owner.requestsFrom(pSocket).size() == 2; }));
}

TEST_F(NetManagerTest, PolicyPortTakesTheNextConnectionOnlyAfterTheFirstClosed)
{
    start();
    const uint16_t nPort = m_vecPorts[0];
    LoopbackClient first(nPort);
    // The first client is served and keeps its connection open.
    ASSERT_TRUE(first.send(kPolicyRequest));
    ASSERT_TRUE(tickUntil([&] {
        first.drain();
        return first.received().size() == kPolicyAnswer.size();
    }));

    LoopbackClient second(nPort);
    ASSERT_TRUE(second.send(kPolicyRequest));
    // Waiting for what must not happen: the bound only limits how long the test looks.
    EXPECT_FALSE(tickUntil(
        [&] {
            second.drain();
            return !second.received().empty();
        },
        300));

    // Closing the first connection lets the port take the waiting second one.
    first.close();
    ASSERT_TRUE(tickUntil([&] {
        second.drain();
        return second.received().size() == kPolicyAnswer.size();
    }));
    EXPECT_EQ(second.received(), kPolicyAnswer);
}

// ---- Connection life ----------------------------------------------------------------------------------

TEST_F(NetManagerTest, ClosedResourceConnectionIsUnregisteredOnceAndForgotten)
{
    start();
    auto [pClient, pSocket] = connectResource();
    auto [pMarker, pMarkerSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);
    ASSERT_NE(pMarkerSocket, nullptr);

    // Half a frame waits in the buffer when the peer goes away.
    ASSERT_TRUE(pClient->send(LoopbackClient::frame("getfile,a.swf").substr(0, 6)));
    pClient->close();
    // The close is reported even with half a frame still buffered.
    ASSERT_TRUE(tickUntil([&] { return m_owner.closedCount(pSocket) == 1; }));

    // Once released it is gone from the port: later ticks neither report it again nor read it.
    ASSERT_TRUE(barrier(*pMarker, pMarkerSocket));
    // Two barriers make sure ticks have run after the release. The close count stays at one, and
    // the marker connection is not closed.
    ASSERT_TRUE(barrier(*pMarker, pMarkerSocket));
    EXPECT_EQ(m_owner.closedCount(pSocket), 1u);
    EXPECT_EQ(m_owner.closedCount(pMarkerSocket), 0u);
    // The buffered half frame was never handed to the owner.
    EXPECT_TRUE(m_owner.requestsFrom(pSocket).empty());
    EXPECT_THAT(m_output.text(), Not(HasSubstr("iferr")));
}

// ---- Start-up failures --------------------------------------------------------------------------------

struct LibraryCase
{
    const char* szName;
    std::string strLibrary;
    const char* szCheckLine;
};

void PrintTo(const LibraryCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class NetManagerLibraryTest : public NetManagerTest, public testing::WithParamInterface<LibraryCase>
{
};

TEST_P(NetManagerLibraryTest, UnusableLibraryLeavesAServiceWithoutPorts)
{
    // start with an unusable library still returns; the check line names the step that failed.
    start(GetParam().strLibrary);
    EXPECT_THAT(m_output.text(), HasSubstr(GetParam().szCheckLine));
    tick();
    m_pManager->stop();
    // After stop, nothing listens on the resource port, so the client cannot connect.
    LoopbackClient client(m_vecPorts[2], 0);
    EXPECT_FALSE(client.connected());
}

// Missing points to no file. WithoutGetNet loads a real library that lacks the entry point the
// manager looks up.
INSTANTIATE_TEST_SUITE_P(
    Libraries, NetManagerLibraryTest,
    testing::Values(LibraryCase{"Missing", "/nonexistent/libnet.so", "IF_NOT(hModule) in helper/netmanager"},
                    LibraryCase{"WithoutGetNet", testsupport::stageDir() + "/libgeneral.so",
                                "IF_NOT(fpGetNet) in helper/netmanager"}),
    [](const testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.szName); });

TEST_F(NetManagerTest, PortHeldByAnotherUsersProgramIsNamedInTheLog)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a socket of another user needs root";
    }
    // A socket belongs to the user that made it: made as nobody, bound and listened on as root.
    ASSERT_EQ(::seteuid(65534), 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_vecPorts[2]);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    // Starting while the foreign socket listens on the resource port makes that port's bind fail.
    start();
    ::close(fd);

    EXPECT_THAT(m_output.text(), HasSubstr("port " + std::to_string(m_vecPorts[2]) +
                                           " is held by a program of another user (uid 65534)"));
    // A port without such a socket is not reported as held.
    EXPECT_THAT(m_output.text(), Not(HasSubstr("port " + std::to_string(m_vecPorts[1]) + " is held")));
}

TEST_F(NetManagerTest, PortThatCannotBeBoundIsReportedAndTheOthersOpen)
{
    // The blocker holds the second port, so only that bind fails.
    testsupport::PortBlocker blocker(m_vecPorts[1]);
    ASSERT_TRUE(blocker.holding());
    start();

    const std::string strOutput = m_output.text();
    // The library's reason follows the fixed text.
    EXPECT_THAT(strOutput, HasSubstr(std::to_string(m_vecPorts[1]) + " bind failed! cannot listen on 127.0.0.1:" +
                                     std::to_string(m_vecPorts[1]) + ": Address already in use"));
    EXPECT_THAT(strOutput, Not(HasSubstr(std::to_string(m_vecPorts[0]) + " bind failed!")));
    EXPECT_THAT(strOutput, Not(HasSubstr(std::to_string(m_vecPorts[2]) + " bind failed!")));

    // The free policy port answers and the resource port takes a request, which shows the other
    // ports opened.
    LoopbackClient policy(m_vecPorts[0]);
    ASSERT_TRUE(policy.send(kPolicyRequest));
    auto [pClient, pSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);
    ASSERT_TRUE(pClient->send(LoopbackClient::frame("getfile,a.swf")));
    EXPECT_TRUE(tickUntil([&] {
        policy.drain();
        return policy.received() == kPolicyAnswer && m_owner.requestsFrom(pSocket).size() == 1;
    }));
}

// ---- Debug lines --------------------------------------------------------------------------------------

class NetManagerDebugTest : public NetManagerTest, public testing::WithParamInterface<bool>
{
};

TEST_P(NetManagerDebugTest, DebugLinesFollowTheSwitch)
{
    // Set before start so that the listen lines also follow the parameter.
    g_bDebug = GetParam();
    start();
    const std::string strResource = std::to_string(m_vecPorts[2]);

    auto [pClient, pSocket] = connectResource();
    ASSERT_NE(pSocket, nullptr);
    ASSERT_TRUE(pClient->send(LoopbackClient::frame("getfile,a.swf")));
    ASSERT_TRUE(tickUntil([&] { return !m_owner.requestsFrom(pSocket).empty(); }));
    pClient->close();
    ASSERT_TRUE(tickUntil([&] { return m_owner.closedCount(pSocket) == 1; }));

    LoopbackClient policy(m_vecPorts[0]);
    ASSERT_TRUE(policy.send(kPolicyRequest));
    ASSERT_TRUE(tickUntil([&] {
        policy.drain();
        return policy.received().size() == kPolicyAnswer.size();
    }));

    const std::string strOutput = m_output.text();
    // In "process buffer 13" the number is the payload length: "getfile,a.swf" is 13 bytes.
    const std::vector<std::string> vecLines = {
        "begin listen port " + std::to_string(m_vecPorts[0]),
        "begin listen port " + std::to_string(m_vecPorts[1]),
        "begin listen port " + strResource,
        "accept socket from port " + strResource,
        "process buffer 13, getfile,a.swf",
        "delete socket from port " + strResource,
        "accept socket from port " + std::to_string(m_vecPorts[0]),
        "<policy-file-request/>",
    };
    // With the switch on each line must appear; with it off, none may.
    for (const std::string& strLine : vecLines) {
        if (GetParam()) {
            EXPECT_THAT(strOutput, HasSubstr(strLine));
        } else {
            EXPECT_THAT(strOutput, Not(HasSubstr(strLine)));
        }
    }
}

// Names the two instances On and Off after the switch value.
INSTANTIATE_TEST_SUITE_P(Switch, NetManagerDebugTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("On") : std::string("Off");
});

} // namespace
