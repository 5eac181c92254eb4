/*
 * Checks WebSocketSession, which takes raw connection bytes through receive() and moves from
 * kHandshake to kOpen to kFinished. takeStream() hands over the payload bytes of data messages
 * that arrived since it was last called. takeOutgoing() hands over the bytes the session wants
 * written: the handshake response, pongs, closes and sent messages. The fixture's open() completes
 * the handshake and discards the 101 response. Parameterized tables cut the same stream in
 * different ways and list protocol violations that must end the session with a close. A final test
 * wraps a socket that never stops sending, and checks that WebSocketSocket::recv gives up after a
 * bounded number of reads.
 */
#include "WebSocketSession.h"

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WebSocketFrames.h"
#include "WebSocketSocket.h"

using testing::StartsWith;
using testsupport::clientFrame;
using testsupport::ServerFrame;
using State = WebSocketSession::State;

namespace {

// Matches the page admitted by the fixture's DoorOrigins, so open() is accepted.
const std::string kOrigin = "http://127.0.0.1:8480";

// A resource frame of the service's own stream: 4-byte little-endian length, then the payload.
std::string resourceFrame(const std::string& strPayload)
{
    // The length is truncated to 32 bits. For example, a 300-byte payload gets the prefix bytes
    // 0x2C, 0x01, 0, 0.
    const uint32_t n = static_cast<uint32_t>(strPayload.size());
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)} +
           strPayload;
}

// Decodes every complete server frame in strBytes.
std::vector<ServerFrame> serverFrames(const std::string& strBytes)
{
    std::vector<ServerFrame> vecFrames;
    size_t nOffset = 0;
    // readServerFrame advances nOffset past each frame it decodes, and it returns nothing once no
    // whole frame remains.
    while (auto optFrame = testsupport::readServerFrame(strBytes, nOffset)) {
        vecFrames.push_back(*optFrame);
    }
    // Any leftover bytes mean a frame was only partly written, which counts as a test failure.
    EXPECT_EQ(nOffset, strBytes.size()) << "a partial frame was written";
    return vecFrames;
}

// A session whose handshake went through; the 101 response is taken away.
class WebSocketSessionTest : public testing::Test
{
protected:
    // Only the page's own origin is admitted here; the second argument is empty.
    WebSocketSessionTest() : m_session(DoorOrigins({kOrigin + "/game.html"}, "")) {}

    void open()
    {
        receive(testsupport::upgradeRequest(kOrigin));
        ASSERT_EQ(m_session.state(), State::kOpen);
        ASSERT_THAT(m_session.takeOutgoing(), StartsWith("HTTP/1.1 101 "));
    }
    // Feeds the bytes as one chunk, as a single read from the connection would deliver them.
    void receive(const std::string& strBytes) { m_session.receive(strBytes.data(), strBytes.size()); }

    WebSocketSession m_session;
};

// ---- The stream inside the messages ---------------------------------------------------------------------

struct StreamCase
{
    const char* szName;
    std::vector<std::string> vecChunks; // as they arrive from the connection
    std::string strStream;              // the bytes the messages carry, in order
};

void PrintTo(const StreamCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class WebSocketStreamTest : public WebSocketSessionTest, public testing::WithParamInterface<StreamCase>
{
};

// Two resource frames of 54 and 56 bytes (110 in all). The cuts below fall across their
// boundaries: for example, offset 2 lies inside the first 4-byte length prefix, and offset 54
// starts the second frame.
const std::string kTwo = resourceFrame("getfile,world.txt,http://127.0.0.1:8480/res/1.0.0/") +
                         resourceFrame("getfile,ui/skin.txt,http://127.0.0.1:8480/res/1.0.0/");

// Splits bytes into one-byte chunks, so every possible cut point is exercised.
std::vector<std::string> oneByteEach(const std::string& strBytes)
{
    std::vector<std::string> vecChunks;
    for (const char c : strBytes) {
        vecChunks.emplace_back(1, c);
    }
    return vecChunks;
}

TEST_P(WebSocketStreamTest, MessagesCarryTheStreamWhateverTheirCut)
{
    open();
    std::string strStream;
    for (const std::string& strChunk : GetParam().vecChunks) {
        receive(strChunk);
        // The stream is taken after each chunk. The pieces joined together must equal the whole
        // stream, so takeStream may return only the bytes added since the previous take.
        strStream += m_session.takeStream();
    }
    EXPECT_EQ(strStream, GetParam().strStream);
    EXPECT_EQ(m_session.state(), State::kOpen);
    // Data messages alone must not cause the session to write anything.
    EXPECT_EQ(m_session.takeOutgoing(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, WebSocketStreamTest,
    testing::Values(
        StreamCase{"TwoFramesInOneMessage", {clientFrame(testsupport::kBinary, kTwo)}, kTwo},
        StreamCase{"OneFrameOverThreeMessages",
                   {clientFrame(testsupport::kBinary, kTwo.substr(0, 2)),
                    clientFrame(testsupport::kBinary, kTwo.substr(2, 9)),
                    clientFrame(testsupport::kBinary, kTwo.substr(11))},
                   kTwo},
        StreamCase{"FragmentedMessage",
                   {clientFrame(testsupport::kBinary, kTwo.substr(0, 7), false),
                    clientFrame(testsupport::kContinuation, kTwo.substr(7, 30), false),
                    clientFrame(testsupport::kContinuation, kTwo.substr(37))},
                   kTwo},
        StreamCase{
            "SeveralMessagesInOneChunk",
            {clientFrame(testsupport::kBinary, kTwo.substr(0, 5)) + clientFrame(testsupport::kBinary, kTwo.substr(5))},
            kTwo},
        StreamCase{"FrameHeaderAndPayloadCutAnywhere", oneByteEach(clientFrame(testsupport::kBinary, kTwo)), kTwo},
        StreamCase{"TextMessage", {clientFrame(testsupport::kText, "abc")}, "abc"},
        StreamCase{
            "LongMessage", {clientFrame(testsupport::kBinary, std::string(70000, 'x'))}, std::string(70000, 'x')},
        StreamCase{
            "PongIsNoData", {clientFrame(testsupport::kPong, "p") + clientFrame(testsupport::kBinary, "ab")}, "ab"}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.szName); });

// Frame bytes that share a chunk with the end of the request must be parsed as frames, not lost
// with the handshake.
TEST_F(WebSocketSessionTest, FramesInTheHandshakesChunkAreNotLost)
{
    receive(testsupport::upgradeRequest(kOrigin) + clientFrame(testsupport::kBinary, kTwo));
    EXPECT_EQ(m_session.state(), State::kOpen);
    EXPECT_EQ(m_session.takeStream(), kTwo);
}

TEST_F(WebSocketSessionTest, HandshakeMayArriveByteByByte)
{
    for (const std::string& strByte : oneByteEach(testsupport::upgradeRequest(kOrigin))) {
        // The state must stay kHandshake until the final byte of the request arrives.
        EXPECT_EQ(m_session.state(), State::kHandshake);
        receive(strByte);
    }
    EXPECT_EQ(m_session.state(), State::kOpen);
}

// ---- Replies --------------------------------------------------------------------------------------------

TEST_F(WebSocketSessionTest, EachSendIsOneUnmaskedBinaryMessage)
{
    EXPECT_FALSE(m_session.sendMessage("early", 5)) << "nothing is sent before the handshake";
    open();
    // Lengths on both sides of the 7-bit and 16-bit length forms.
    const std::vector<size_t> vecLengths = {0, 1, 125, 126, 65535, 65536, 200000};
    for (const size_t nLength : vecLengths) {
        const std::string strData(nLength, 'r');
        ASSERT_TRUE(m_session.sendMessage(strData.data(), strData.size()));
        // Each call of sendMessage must produce exactly one complete frame carrying the data
        // unchanged.
        const std::vector<ServerFrame> vecFrames = serverFrames(m_session.takeOutgoing());
        ASSERT_EQ(vecFrames.size(), 1u) << nLength;
        EXPECT_TRUE(vecFrames[0].bFin);
        EXPECT_EQ(vecFrames[0].nOpcode, testsupport::kBinary);
        EXPECT_FALSE(vecFrames[0].bMasked);
        EXPECT_EQ(vecFrames[0].strPayload, strData);
    }
}

// A file the connection sends itself: the session writes only the message's header, and the header followed by
// the payload reads as one message, as wslay's own would.
TEST_F(WebSocketSessionTest, AStartedMessageIsTheHeaderOfOneBinaryMessage)
{
    // startBinaryMessage, like sendMessage, refuses before the handshake.
    EXPECT_FALSE(m_session.startBinaryMessage(5)) << "nothing is sent before the handshake";
    open();
    const std::vector<size_t> vecLengths = {0, 1, 125, 126, 65535, 65536, 200000};
    for (const size_t nLength : vecLengths) {
        ASSERT_TRUE(m_session.startBinaryMessage(nLength));
        const std::string strData(nLength, 'f');
        // takeOutgoing holds only the frame header. Appending the payload bytes must complete
        // exactly one frame whose declared length matches nLength.
        const std::vector<ServerFrame> vecFrames = serverFrames(m_session.takeOutgoing() + strData);
        ASSERT_EQ(vecFrames.size(), 1u) << nLength;
        EXPECT_TRUE(vecFrames[0].bFin);
        EXPECT_EQ(vecFrames[0].nOpcode, testsupport::kBinary);
        EXPECT_FALSE(vecFrames[0].bMasked);
        EXPECT_EQ(vecFrames[0].strPayload, strData);
    }
}

// ---- Control frames and failures ------------------------------------------------------------------------

TEST_F(WebSocketSessionTest, PingIsAnsweredWithItsPayloadAndStaysOutOfTheStream)
{
    open();
    // A ping arrives in the middle of a fragmented message. Its payload must not enter the stream,
    // and the fragments on either side must still join into "abcd".
    receive(clientFrame(testsupport::kBinary, "ab", false) + clientFrame(testsupport::kPing, "hello") +
            clientFrame(testsupport::kContinuation, "cd"));
    EXPECT_EQ(m_session.takeStream(), "abcd");
    const std::vector<ServerFrame> vecFrames = serverFrames(m_session.takeOutgoing());
    ASSERT_EQ(vecFrames.size(), 1u);
    EXPECT_EQ(vecFrames[0].nOpcode, testsupport::kPong);
    EXPECT_EQ(vecFrames[0].strPayload, "hello");
    EXPECT_EQ(m_session.state(), State::kOpen);
}

TEST_F(WebSocketSessionTest, CloseIsAnsweredAndEndsTheSession)
{
    open();
    // A binary message, a close frame with a two-byte payload, then another message that must be
    // ignored.
    receive(clientFrame(testsupport::kBinary, "ab") + clientFrame(testsupport::kClose, std::string("\x03\xe8", 2)) +
            clientFrame(testsupport::kBinary, "after"));
    EXPECT_EQ(m_session.takeStream(), "ab") << "what follows the close is not read";
    const std::vector<ServerFrame> vecFrames = serverFrames(m_session.takeOutgoing());
    ASSERT_EQ(vecFrames.size(), 1u);
    EXPECT_EQ(vecFrames[0].nOpcode, testsupport::kClose);
    EXPECT_EQ(m_session.state(), State::kFinished);
    // An orderly close from the client records no failure.
    EXPECT_EQ(m_session.failure(), "");
    // Once the session is finished, sends fail and write nothing.
    EXPECT_FALSE(m_session.sendMessage("x", 1));
    EXPECT_EQ(m_session.takeOutgoing(), "");
}

struct FailureCase
{
    const char* szName;
    std::string strFrames;
    uint16_t nCloseCode; // in the close frame the session answers with; 0: a close without a code
};

void PrintTo(const FailureCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class WebSocketFailureTest : public WebSocketSessionTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(WebSocketFailureTest, ViolationIsAnsweredWithACloseAndEndsTheSession)
{
    open();
    receive(GetParam().strFrames);
    EXPECT_EQ(m_session.takeStream(), "");
    const std::vector<ServerFrame> vecFrames = serverFrames(m_session.takeOutgoing());
    ASSERT_EQ(vecFrames.size(), 1u);
    EXPECT_EQ(vecFrames[0].nOpcode, testsupport::kClose);
    // A zero in the table means the reply close frame must have an empty payload; otherwise its
    // first two payload bytes, read big-endian, must equal the expected code.
    if (GetParam().nCloseCode == 0) {
        EXPECT_EQ(vecFrames[0].strPayload, "");
    } else {
        ASSERT_GE(vecFrames[0].strPayload.size(), 2u);
        EXPECT_EQ((uint8_t(vecFrames[0].strPayload[0]) << 8) | uint8_t(vecFrames[0].strPayload[1]),
                  GetParam().nCloseCode);
    }
    EXPECT_EQ(m_session.state(), State::kFinished);
    // Unlike an orderly close, a violation must leave a failure text.
    EXPECT_NE(m_session.failure(), "");
}

// Builds a frame header that declares nLength as eight big-endian bytes. For example, 1 << 40
// gives 0, 0, 1, 0, 0, 0, 0, 0.
std::string declaredLength(uint64_t nLength)
{
    std::string strHeader = "\x82\xff";
    for (int nShift = 56; nShift >= 0; nShift -= 8) {
        strHeader += static_cast<char>((nLength >> nShift) & 0xFF);
    }
    // The mask key and the first payload byte: the length is judged when payload starts to arrive.
    return strHeader + "maskx";
}

// JustOverTheBound declares one byte more than kMaxFramePayload, so a frame of exactly that limit
// must still be allowed. FragmentedPing expects a close frame without a code.
INSTANTIATE_TEST_SUITE_P(
    Violations, WebSocketFailureTest,
    testing::Values(FailureCase{"UnmaskedClientFrame", clientFrame(testsupport::kBinary, "ab", true, false), 1002},
                    FailureCase{"ContinuationWithoutStart", clientFrame(testsupport::kContinuation, "ab"), 1002},
                    FailureCase{"FragmentedPing", clientFrame(testsupport::kPing, "ab", false), 0},
                    FailureCase{"TextThatIsNotUtf8", clientFrame(testsupport::kText, "\xff\xfe"), 1007},
                    FailureCase{"HugeDeclaredLength", declaredLength(uint64_t{1} << 40), 1009},
                    FailureCase{"JustOverTheBound", declaredLength(WebSocketSession::kMaxFramePayload + 1), 1009}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.szName); });

TEST_F(WebSocketSessionTest, RefusedOriginEndsWith403AndKeepsTheOrigin)
{
    // The frame sent after the refused request must not reach the stream.
    receive(testsupport::upgradeRequest("http://evil.example") + clientFrame(testsupport::kBinary, kTwo));
    EXPECT_EQ(m_session.state(), State::kFinished);
    EXPECT_TRUE(m_session.originRefused());
    // The refused origin is kept exactly as the request gave it.
    EXPECT_EQ(m_session.forbiddenOrigin(), "http://evil.example");
    EXPECT_THAT(m_session.takeOutgoing(), StartsWith("HTTP/1.1 403 Forbidden\r\n"));
    EXPECT_EQ(m_session.takeStream(), "");
    EXPECT_FALSE(m_session.sendMessage("x", 1));
}

} // namespace

namespace {

// A plain connection whose peer never stops sending: an upgrade request of a page the door refuses, then
// junk without end.
class EndlessSocket : public ISocket
{
public:
    bool isValid() override { return true; }
    // The first call returns the upgrade request; every later call returns 65536 bytes of junk.
    // nReads counts the calls.
    const char* recv(uint32_t* length) override
    {
        m_strChunk = nReads++ == 0 ? testsupport::upgradeRequest("http://elsewhere.example") : std::string(65536, 'x');
        *length = static_cast<uint32_t>(m_strChunk.size());
        // The returned pointer points into m_strChunk, so it stays valid only until the next recv
        // call.
        return m_strChunk.c_str();
    }
    // Reports that nothing was written and discards the data.
    int32_t send(const char* /*data*/, uint32_t /*length*/) override { return 0; }
    void release() override {}

    int nReads = 0;

private:
    std::string m_strChunk;
};

} // namespace

// door.recv must return nullptr with a zero length after exactly kMaxSilentChunks raw reads that
// produced nothing to deliver. The second call must read the same number again, so the limit
// applies per call rather than once.
TEST(WebSocketSocketTest, PeerThatNeverStopsSendingIsReadForABoundedShareOfEachCall)
{
    EndlessSocket raw;
    WebSocketSocket door(&raw, DoorOrigins({"http://127.0.0.1:8480/mini.html"}, ""), 8491);
    uint32_t nLength = 1;
    EXPECT_EQ(door.recv(&nLength), nullptr);
    EXPECT_EQ(nLength, 0u);
    EXPECT_EQ(raw.nReads, WebSocketSocket::kMaxSilentChunks);
    EXPECT_EQ(door.recv(&nLength), nullptr);
    EXPECT_EQ(raw.nReads, 2 * WebSocketSocket::kMaxSilentChunks);
}
