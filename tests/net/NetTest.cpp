// Listening, accepting and the library's life cycle, over real loopback connections.
#include <malloc.h>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "LoadedNet.h"
#include "LoopbackClient.h"
#include "TempDir.h"

namespace {

using testsupport::LoopbackClient;

class NetTest : public ::testing::Test
{
protected:
    LoadedNet m_net;
};

// Everything but the entry point stays inside the module, so its classes cannot clash with the program's.
TEST(NetModuleTest, ExportsOnlyGetNet)
{
    testsupport::SpawnOptions options;
    options.searchPath = true;
    const testsupport::ChildResult nm =
        testsupport::runToEnd({"nm", "-D", "--defined-only", testsupport::stageDir() + "/libnet.so"}, options);
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::vector<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    EXPECT_EQ(names, std::vector<std::string>{"getNet"});
}

TEST_F(NetTest, ListenOnPortZeroReportsThePortTheKernelChose)
{
    IListener* listener = m_net.listen(0);
    ASSERT_NE(listener, nullptr);
    ASSERT_NE(listener->port(), 0);

    LoopbackClient client(listener->port());
    EXPECT_NE(acceptOne(*listener), nullptr);
}

TEST_F(NetTest, ListenRaisesWhenThePortIsInUseAndTheFirstListenerKeepsWorking)
{
    IListener* first = m_net.listen(0);
    EXPECT_THROW(m_net.listen(first->port()), std::runtime_error);

    LoopbackClient client(first->port());
    EXPECT_NE(acceptOne(*first), nullptr);
}

struct BadListenCase
{
    const char* name;
    bool withParam;
    const char* address;
    int32_t mode;
};

void PrintTo(const BadListenCase& row, std::ostream* out)
{
    *out << row.name;
}

class NetBadListenTest : public NetTest, public ::testing::WithParamInterface<BadListenCase>
{
};

TEST_P(NetBadListenTest, Raises)
{
    const BadListenCase& row = GetParam();
    const ListenParam param{row.address, 0, row.mode, 0, 0};
    EXPECT_THROW(m_net.net().listen(row.withParam ? &param : nullptr), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Parameters, NetBadListenTest,
                         ::testing::Values(BadListenCase{"NoParameters", false, "127.0.0.1", 3},
                                           BadListenCase{"NoAddress", true, nullptr, 3},
                                           BadListenCase{"EmptyAddress", true, "", 3},
                                           BadListenCase{"HostName", true, "localhost", 3},
                                           BadListenCase{"NotStreamMode", true, "127.0.0.1", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetTest, AcceptReturnsFalseWhenNothingIsPendingAndHandsOutEveryPendingConnection)
{
    IListener* listener = m_net.listen(0);
    ISocket* none = nullptr;
    EXPECT_FALSE(listener->accept(&none));
    EXPECT_EQ(none, nullptr);

    constexpr int kClients = 5;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(listener->port()));
        clients.back()->sendAll(std::string(1, static_cast<char>('a' + i)));
    }

    // The service's loop: accept while connections are pending.
    std::vector<ISocket*> accepted;
    ASSERT_TRUE(waitUntil([&] {
        ISocket* socket = nullptr;
        while (listener->accept(&socket)) {
            accepted.push_back(socket);
        }
        return accepted.size() >= kClients;
    }));
    EXPECT_EQ(accepted.size(), size_t(kClients));
    EXPECT_FALSE(listener->accept(&none));

    // Each connection object stands for a different peer.
    std::set<std::string> firstBytes;
    for (ISocket* socket : accepted) {
        ASSERT_TRUE(socket->isValid());
        uint32_t length = 0;
        const char* chunk = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (chunk = socket->recv(&length)) != nullptr; }));
        firstBytes.insert(std::string(chunk, length));
    }
    EXPECT_EQ(firstBytes, (std::set<std::string>{"a", "b", "c", "d", "e"}));
}

// The service closes connections first at shutdown, which leaves them in TIME_WAIT on its port; a service started
// again right away must still be able to bind.
TEST_F(NetTest, ListenSucceedsAfterARestartWhileOldConnectionsLinger)
{
    IListener* listener = m_net.listen(0);
    const uint16_t port = listener->port();
    LoopbackClient client(port);
    ISocket* socket = acceptOne(*listener);
    ASSERT_NE(socket, nullptr);
    socket->release(); // our side closes first ...
    ASSERT_GE(client.readUntilClosed(), 0);
    client.close(); // ... so our side ends in TIME_WAIT

    m_net.net().shutdown();
    m_net.net().startup();
    IListener* again = nullptr;
    ASSERT_NO_THROW(again = m_net.listen(port));
    LoopbackClient next(port);
    EXPECT_NE(acceptOne(*again), nullptr);
}

TEST_F(NetTest, ShutdownClosesListenersAndConnectionsAndDropsQueuedBytes)
{
    IListener* listener = m_net.listen(0);
    const uint16_t port = listener->port();
    LoopbackClient accepted(port);
    ISocket* socket = acceptOne(*listener);
    ASSERT_NE(socket, nullptr);
    LoopbackClient pending(port); // still in the listen queue at shutdown

    // More than the kernel buffers hold for a peer that does not read: most of it stays queued in the library.
    constexpr size_t kQueued = size_t(32) << 20;
    std::string bytes(kQueued, '\0');
    fillPattern(bytes.data(), 0, bytes.size());
    ASSERT_EQ(socket->send(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);

    m_net.shutdown();

    const int64_t delivered = accepted.readUntilClosed();
    EXPECT_GE(delivered, 0);
    EXPECT_LT(delivered, int64_t(kQueued));
    EXPECT_GE(pending.readUntilClosed(), 0);
    EXPECT_TRUE(LoopbackClient::refused(port));
}

// A released connection's object is freed, not kept until shutdown: the heap stays flat however many
// connections come and go (a kept object costs a few hundred bytes each).
TEST_F(NetTest, ReleasedConnectionsAreFreed)
{
    IListener* listener = m_net.listen(0);
    const auto cycle = [&] {
        LoopbackClient client(listener->port());
        ISocket* socket = acceptOne(*listener);
        ASSERT_NE(socket, nullptr);
        client.close();
        ASSERT_TRUE(waitUntil([&] { return !socket->isValid(); }));
        socket->release();
    };
    for (int i = 0; i < 500; ++i) {
        cycle(); // the heap's own bookkeeping settles first
    }
    const size_t before = ::mallinfo2().uordblks;
    constexpr int kConnections = 5000;
    for (int i = 0; i < kConnections; ++i) {
        cycle();
    }
    const size_t after = ::mallinfo2().uordblks;
    EXPECT_LT(after, before + kConnections * 16) << "heap grew by " << (after - before) << " bytes";
}

// Only the library's own user is served: a connection from another user's process is closed unaccepted.
TEST_F(NetTest, ConnectionFromAnotherUserIsClosedUnaccepted)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "connecting as another user needs root";
    }
    IListener* listener = m_net.listen(0);
    const uint16_t port = listener->port();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody: connect, say so, and report whether the connection was closed without a byte.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        try {
            LoopbackClient client(port);
            const char c = 'c';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
            char byte = 0;
            ::_exit(client.readSome(&byte, 1) == 0 ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    int status = 0;
    bool bAccepted = false;
    ASSERT_TRUE(waitUntil([&] {
        ISocket* socket = nullptr;
        bAccepted = bAccepted || listener->accept(&socket);
        return ::waitpid(child, &status, WNOHANG) == child;
    }));
    EXPECT_FALSE(bAccepted);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // The service's own user is still served.
    LoopbackClient own(port);
    EXPECT_NE(acceptOne(*listener), nullptr);
}

} // namespace
