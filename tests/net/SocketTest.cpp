// One accepted connection: receiving, sending to fast and slow readers, the peer's close, release.
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "LoadedNet.h"
#include "LoopbackClient.h"
#include "TempDir.h"

namespace {

using testsupport::LoopbackClient;

using namespace std::string_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr uint32_t kMaxChunk = 64 * 1024;

std::string patternBytes(uint64_t position, size_t length)
{
    std::string bytes(length, '\0');
    fillPattern(bytes.data(), position, length);
    return bytes;
}

class SocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pListener = m_net.listen(0);
        m_pClient = std::make_unique<LoopbackClient>(m_pListener->port());
        m_pSocket = acceptOne(*m_pListener);
        ASSERT_NE(m_pSocket, nullptr);
    }

    // Reads as the service does, one tick after another: while the connection is valid, take every pending chunk.
    // Stops once the connection is not valid or `wanted` bytes arrived. Checks the NUL after every chunk.
    std::string readAsService(size_t wanted = SIZE_MAX)
    {
        std::string received;
        waitUntil([&] {
            if (!m_pSocket->isValid()) {
                return true;
            }
            uint32_t length = 0;
            while (const char* chunk = m_pSocket->recv(&length)) {
                EXPECT_GT(length, 0u);
                EXPECT_LE(length, kMaxChunk);
                EXPECT_EQ(chunk[length], '\0');
                received.append(chunk, length);
            }
            return received.size() >= wanted;
        });
        return received;
    }

    // The peer reads until the connection ends: it got a beginning of sent, and not all of it.
    void expectCutShort(const std::string& sent)
    {
        std::vector<char> buffer(256 * 1024);
        std::string received;
        for (ssize_t count; (count = m_pClient->readSome(buffer.data(), buffer.size())) > 0;) {
            received.append(buffer.data(), static_cast<size_t>(count));
        }
        EXPECT_LT(received.size(), sent.size());
        EXPECT_EQ(received, sent.substr(0, received.size()));
    }

    LoadedNet m_net;
    IListener* m_pListener = nullptr;
    std::unique_ptr<LoopbackClient> m_pClient;
    ISocket* m_pSocket = nullptr;
};

TEST_F(SocketTest, RecvReturnsNullAtOnceWhenNothingIsPending)
{
    uint32_t length = 77;
    const auto start = steady_clock::now();
    EXPECT_EQ(m_pSocket->recv(&length), nullptr);
    // A hang guard only: a recv that waited for bytes would never return, as none are coming.
    EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(m_pSocket->isValid());
}

struct ReceiveCase
{
    const char* name;
    std::string bytes;
};

void PrintTo(const ReceiveCase& row, std::ostream* out)
{
    *out << row.name;
}

class SocketReceiveTest : public SocketTest, public ::testing::WithParamInterface<ReceiveCase>
{
};

TEST_P(SocketReceiveTest, HandsOutTheBytesInChunksEndedByNul)
{
    const std::string& bytes = GetParam().bytes;
    m_pClient->sendAll(bytes);
    EXPECT_EQ(readAsService(bytes.size()), bytes);
    EXPECT_TRUE(m_pSocket->isValid());
}

INSTANTIATE_TEST_SUITE_P(Payloads, SocketReceiveTest,
                         ::testing::Values(ReceiveCase{"Request", "\x0d\0\0\0getfile,a.swf"s},
                                           ReceiveCase{"EmbeddedNuls", "a\0b\0\0c"s},
                                           ReceiveCase{"ManyChunks", patternBytes(0, 300 * 1024)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The peer sends and closes at once. Its bytes and its close have both reached our kernel before the service
// looks, and still every byte is handed out before the connection counts as closed.
struct PeerCloseCase
{
    const char* name;
    std::string bytes;
    bool reset; // close with a reset instead of an orderly end
};

void PrintTo(const PeerCloseCase& row, std::ostream* out)
{
    *out << row.name;
}

class SocketPeerCloseTest : public SocketTest, public ::testing::WithParamInterface<PeerCloseCase>
{
};

TEST_P(SocketPeerCloseTest, TurnsNotValidOnlyAfterTheLastBytesWereRead)
{
    const PeerCloseCase& row = GetParam();
    m_pClient->sendAll(row.bytes);
    if (row.reset) {
        m_pClient->closeWithReset();
    } else {
        ASSERT_TRUE(m_pClient->finishSending());
        m_pClient->close();
    }

    EXPECT_EQ(readAsService(), row.bytes);
    EXPECT_FALSE(m_pSocket->isValid());
    uint32_t length = 0;
    EXPECT_EQ(m_pSocket->recv(&length), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Closes, SocketPeerCloseTest,
                         ::testing::Values(PeerCloseCase{"RequestThenClose", "\x0d\0\0\0getfile,a.swf"s, false},
                                           PeerCloseCase{"SeveralChunksThenClose", patternBytes(0, 32 * 1024), false},
                                           PeerCloseCase{"CloseWithoutBytes", "", false},
                                           PeerCloseCase{"ResetWithoutBytes", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reset peer: isValid turns false, sending fails instead of raising SIGPIPE, whether the bytes would go out
// directly or the I/O thread is writing a queue to the peer when it goes away.
struct ResetCase
{
    const char* name;
    size_t queuedBefore;
};

void PrintTo(const ResetCase& row, std::ostream* out)
{
    *out << row.name;
}

class SocketResetTest : public SocketTest, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P(SocketResetTest, SendFailsQuietlyAndTheConnectionTurnsNotValid)
{
    const std::string bytes = patternBytes(0, GetParam().queuedBefore);
    ASSERT_EQ(m_pSocket->send(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    m_pClient->closeWithReset();

    EXPECT_TRUE(waitUntil([&] { return !m_pSocket->isValid(); }));
    // With bytes queued, a send is still queued until the I/O thread's next write meets the reset.
    EXPECT_TRUE(waitUntil([&] { return m_pSocket->send("x", 1) == -1; }));
    EXPECT_EQ(m_pSocket->send("y", 1), -1);
    m_pSocket->release();
}

INSTANTIATE_TEST_SUITE_P(Resets, SocketResetTest,
                         ::testing::Values(ResetCase{"Idle", 0}, ResetCase{"WhileBytesAreQueued", size_t(32) << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketTest, ReleaseClosesTheConnectionAndDropsQueuedBytes)
{
    constexpr size_t kQueued = size_t(32) << 20; // more than the kernel holds for a peer that does not read
    const std::string bytes = patternBytes(0, kQueued);
    ASSERT_EQ(m_pSocket->send(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);

    m_pSocket->release();
    expectCutShort(bytes);
}

// What a peer that does not read leaves queued is counted; closing drops it at once and ends the connection, which
// the service then releases like any other dead one.
TEST_F(SocketTest, QueuedBytesAreCountedAndCloseDropsThem)
{
    EXPECT_EQ(m_pSocket->queuedBytes(), 0u);
    constexpr size_t kQueued = size_t(32) << 20; // more than the kernel holds for a peer that does not read
    const std::string bytes = patternBytes(0, kQueued);
    ASSERT_EQ(m_pSocket->send(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    const uint64_t queued = m_pSocket->queuedBytes();
    EXPECT_GT(queued, 0u);
    EXPECT_LE(queued, kQueued);

    m_pSocket->close();
    EXPECT_FALSE(m_pSocket->isValid());
    EXPECT_EQ(m_pSocket->queuedBytes(), 0u);
    EXPECT_EQ(m_pSocket->send("x", 1), -1);
    expectCutShort(bytes);
    m_pSocket->release();
}

// A large reply, or many replies, to a peer that reads slowly: every send returns at once, the library writes on
// its own while the caller does nothing, and the peer gets every byte in order.
struct SlowReaderCase
{
    const char* name;
    size_t total;
    size_t perSend;
};

void PrintTo(const SlowReaderCase& row, std::ostream* out)
{
    *out << row.name;
}

class SocketSlowReaderTest : public SocketTest, public ::testing::WithParamInterface<SlowReaderCase>
{
};

TEST_P(SocketSlowReaderTest, GetsEveryByteInOrderWhileSendNeverWaits)
{
    const SlowReaderCase& row = GetParam();
    constexpr size_t kGate = size_t(1) << 20;
    std::atomic<bool> sendsReturned{false};
    std::atomic<bool> sawSendsReturnedAtGate{false};
    std::atomic<size_t> verified{0};
    std::atomic<size_t> firstMismatch{SIZE_MAX};

    // The reader takes the first megabyte, then waits until every send returned: a send that waited for the reader
    // would hold the test here until the gate's time limit. Then it reads the rest in small pieces with pauses.
    std::thread reader([&] {
        std::vector<char> buffer(4096);
        size_t position = 0;
        size_t sincePause = 0;
        bool gatePassed = false;
        while (position < row.total) {
            if (!gatePassed && position >= kGate) {
                gatePassed = true;
                sawSendsReturnedAtGate = waitUntil([&] { return sendsReturned.load(); });
            }
            const ssize_t count = m_pClient->readSome(buffer.data(), buffer.size());
            if (count <= 0) {
                break;
            }
            for (ssize_t i = 0; i < count && firstMismatch == SIZE_MAX; ++i) {
                if (buffer[i] != patternByte(position + i)) {
                    firstMismatch = position + i;
                }
            }
            position += static_cast<size_t>(count);
            sincePause += static_cast<size_t>(count);
            if (sincePause >= kGate) {
                sincePause = 0;
                std::this_thread::sleep_for(milliseconds(2)); // the slow reader's pause
            }
        }
        verified = position;
    });

    const std::string bytes = patternBytes(0, row.total);
    for (size_t offset = 0; offset < row.total; offset += row.perSend) {
        ASSERT_EQ(m_pSocket->send(bytes.data() + offset, static_cast<uint32_t>(row.perSend)), 0);
    }
    sendsReturned = true;
    reader.join(); // no call into the library meanwhile: it flushes on its own

    EXPECT_TRUE(sawSendsReturnedAtGate);
    EXPECT_EQ(verified.load(), row.total);
    EXPECT_EQ(firstMismatch.load(), SIZE_MAX) << "first wrong byte at " << firstMismatch.load();
    EXPECT_TRUE(m_pSocket->isValid());
}

INSTANTIATE_TEST_SUITE_P(Replies, SocketSlowReaderTest,
                         ::testing::Values(SlowReaderCase{"OneLargeSend", size_t(64) << 20, size_t(64) << 20},
                                           SlowReaderCase{"ManySmallSends", size_t(16) << 20, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pieces of one reply as the service sends them: name length (2 bytes), name, data length (4 bytes), data.
std::vector<std::string> replyPieces(const std::string& name, const std::string& data)
{
    const uint16_t nameLength = static_cast<uint16_t>(name.size());
    const uint32_t dataLength = static_cast<uint32_t>(data.size());
    return {std::string(reinterpret_cast<const char*>(&nameLength), 2), name,
            std::string(reinterpret_cast<const char*>(&dataLength), 4), data};
}

// One reply and nothing after it: small pieces are not left waiting for a send that never comes, and the caller
// does nothing more while the peer reads.
struct LoneReplyCase
{
    const char* name;
    std::string data;
};

void PrintTo(const LoneReplyCase& row, std::ostream* out)
{
    *out << row.name;
}

class SocketLoneReplyTest : public SocketTest, public ::testing::WithParamInterface<LoneReplyCase>
{
};

TEST_P(SocketLoneReplyTest, ReachesThePeerWithoutFurtherCalls)
{
    std::string expected;
    for (const std::string& piece : replyPieces("ui/main.swf", GetParam().data)) {
        ASSERT_EQ(m_pSocket->send(piece.data(), static_cast<uint32_t>(piece.size())), 0);
        expected += piece;
    }
    EXPECT_TRUE(m_pClient->readExactly(expected.size()) == expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, SocketLoneReplyTest,
                         ::testing::Values(LoneReplyCase{"UnavailableMarker", "\xff"},
                                           LoneReplyCase{"SmallFile", patternBytes(0, 100)},
                                           LoneReplyCase{"PageSizedFile", patternBytes(0, 4096)},
                                           LoneReplyCase{"LargeFile", patternBytes(0, 300 * 1024)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file sent from its descriptor keeps its place among the other sends, is counted as queued until the peer takes
// it, and stays the file that was opened: a cache file replaced (renamed over) or removed meanwhile changes nothing.
struct FileSendCase
{
    const char* name;
    size_t size;
};

void PrintTo(const FileSendCase& row, std::ostream* out)
{
    *out << row.name;
}

class SocketFileTest : public SocketTest, public ::testing::WithParamInterface<FileSendCase>
{
protected:
    // Writes the bytes to a file of the test's folder and opens it for reading.
    int openFileWith(const std::string& bytes)
    {
        const std::string path = m_dir.file("reply.bin");
        testsupport::writeFile(path, bytes);
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }

    testsupport::TempDir m_dir;
};

TEST_P(SocketFileTest, ArrivesBetweenTheSendsAroundIt)
{
    const std::string file = patternBytes(0, GetParam().size);
    const std::string head = "\x07\0ui/a.swf"s;
    const std::string tail = patternBytes(size_t(1) << 40, 300 * 1024);
    const int fd = openFileWith(file);
    ASSERT_GE(fd, 0);

    ASSERT_EQ(m_pSocket->send(head.data(), static_cast<uint32_t>(head.size())), 0);
    ASSERT_EQ(m_pSocket->sendFile(fd, static_cast<uint32_t>(file.size())), 0);
    ASSERT_EQ(m_pSocket->send(tail.data(), static_cast<uint32_t>(tail.size())), 0);
    // Replaced by a new file of other bytes, as a download replaces a cache file, and then removed.
    testsupport::writeFile(m_dir.file("new.bin"), std::string(file.size(), 'n'));
    ASSERT_EQ(::rename(m_dir.file("new.bin").c_str(), m_dir.file("reply.bin").c_str()), 0);
    ::unlink(m_dir.file("reply.bin").c_str());
    // A file waiting to be sent weighs the same whatever its size: it holds a descriptor, not its bytes.
    EXPECT_LE(m_pSocket->queuedBytes(), head.size() + tail.size() + ISocket::kQueuedFileWeight);
    if (file.size() > (size_t(16) << 20)) {
        // More than the kernel holds for a peer that has not read yet: the rest waits in the library.
        EXPECT_GT(m_pSocket->queuedBytes(), ISocket::kQueuedFileWeight);
    }

    const std::string expected = head + file + tail;
    EXPECT_TRUE(m_pClient->readExactly(expected.size()) == expected);
    EXPECT_TRUE(waitUntil([&] { return m_pSocket->queuedBytes() == 0; }));
    EXPECT_TRUE(m_pSocket->isValid());
}

INSTANTIATE_TEST_SUITE_P(Files, SocketFileTest,
                         ::testing::Values(FileSendCase{"Empty", 0}, FileSendCase{"Small", 4096},
                                           FileSendCase{"LargerThanTheKernelHolds", size_t(24) << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// The peer was promised the announced length: a file that turns out shorter ends the connection after its bytes
// rather than letting the next reply's bytes stand in for the missing ones.
TEST_F(SocketFileTest, AFileShorterThanAnnouncedEndsTheConnection)
{
    const std::string file = patternBytes(0, 100 * 1024);
    const int fd = openFileWith(file);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(m_pSocket->sendFile(fd, static_cast<uint32_t>(file.size() + 1000)), 0);

    EXPECT_TRUE(m_pClient->readExactly(file.size() + 1) == file); // then the end of the stream
    EXPECT_TRUE(waitUntil([&] { return !m_pSocket->isValid(); }));
    EXPECT_EQ(m_pSocket->send("x", 1), -1);
    m_pSocket->release();
}

// A peer that resets while a file is still being written: the write fails quietly (sendfile would raise SIGPIPE,
// which ends a process that does not ignore it, as this test program does not).
TEST_F(SocketFileTest, APeerResetWhileAFileIsWrittenFailsQuietly)
{
    const int fd = openFileWith(patternBytes(0, size_t(24) << 20));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(m_pSocket->sendFile(fd, uint32_t(24) << 20), 0);
    ASSERT_FALSE(m_pClient->readExactly(1).empty());
    m_pClient->closeWithReset();

    EXPECT_TRUE(waitUntil([&] { return !m_pSocket->isValid(); }));
    EXPECT_TRUE(waitUntil([&] { return m_pSocket->send("x", 1) == -1; }));
    m_pSocket->release();
}

// Replies to several connections at once, each read by its own peer: every connection gets exactly its own
// replies, in order.
TEST_F(SocketTest, RepliesReachSeveralConnectionsEachInOrder)
{
    constexpr int kConnections = 8;
    constexpr int kReplies = 64;
    constexpr size_t kData = 4096;

    std::vector<std::unique_ptr<LoopbackClient>> clients;
    std::vector<ISocket*> sockets;
    for (int c = 0; c < kConnections; ++c) {
        clients.push_back(std::make_unique<LoopbackClient>(m_pListener->port()));
        sockets.push_back(acceptOne(*m_pListener));
        ASSERT_NE(sockets.back(), nullptr);
    }
    auto replyOf = [&](int connection, int reply) {
        return replyPieces("res/" + std::to_string(connection) + "/" + std::to_string(reply) + ".swf",
                           patternBytes(uint64_t(connection) << 24 | uint64_t(reply) * kData, kData));
    };
    std::vector<std::string> expected(kConnections);
    for (int c = 0; c < kConnections; ++c) {
        for (int r = 0; r < kReplies; ++r) {
            for (const std::string& piece : replyOf(c, r)) {
                expected[c] += piece;
            }
        }
    }

    std::vector<std::string> received(kConnections);
    std::vector<std::thread> readers;
    for (int c = 0; c < kConnections; ++c) {
        readers.emplace_back([&, c] { received[c] = clients[c]->readExactly(expected[c].size()); });
    }
    for (int r = 0; r < kReplies; ++r) {
        for (int c = 0; c < kConnections; ++c) {
            for (const std::string& piece : replyOf(c, r)) {
                sockets[c]->send(piece.data(), static_cast<uint32_t>(piece.size()));
            }
        }
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    for (int c = 0; c < kConnections; ++c) {
        EXPECT_TRUE(received[c] == expected[c]) << "connection " << c << " got " << received[c].size() << " of "
                                                << expected[c].size() << " bytes or wrong ones";
    }
}

} // namespace
