// Large cached files through the whole reply path: the real NetManager with libnet.so, the real ResManager,
// loopback clients. A large file is not read on the tick thread: the connection sends it from the file as its
// reader drains it, so nobody else's reply waits for it, and each connection's replies keep their order.
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FreePorts.h"
#include "LoopbackClient.h"
#include "NetManager.h"
#include "ResFixture.h"
#include "ResManagerAdapter.h"

using restest::replyBytes;
using testsupport::LoopbackClient;

namespace {

// Far more than the kernel holds for a reader that does not read. Two of them are as much as a connection may
// leave unread in memory before it gets no further reply; as files they weigh far less.
constexpr std::size_t kLargeSize = std::size_t(32) << 20;
constexpr std::size_t kChangedTail = std::size_t(1) << 20;

std::string patternBytes(std::size_t nSize, char seed)
{
    std::string strBytes(nSize, '\0');
    for (std::size_t i = 0; i < nSize; ++i) {
        strBytes[i] = static_cast<char>((i * 131 + (i >> 12) + static_cast<unsigned char>(seed)) & 0xFF);
    }
    return strBytes;
}

class LargeReplyTest : public restest::ResFixture
{
protected:
    LargeReplyTest() : m_vecPorts(testsupport::freeLoopbackPorts(4)) {}

    ~LargeReplyTest() override { m_pNet.reset(); }

    void startService(const restest::VersionRows& rows)
    {
        ResManager& resManager = startManager(rows);
        m_pAdapter = std::make_unique<ResManagerAdapter>(resManager);
        m_pNet = std::make_unique<NetManager>(*m_pAdapter, testsupport::stageDir() + "/libnet.so",
                                              NetPorts{m_vecPorts[0], m_vecPorts[1], m_vecPorts[2], m_vecPorts[3]});
        m_pNet->start();
    }

    // One tick of the service, as the loop runs it.
    void tick()
    {
        m_pNet->poll();
        m_pManager->poll();
    }

    uint16_t resourcePort() const { return m_vecPorts[2]; }

    std::vector<uint16_t> m_vecPorts;
    std::unique_ptr<ResManagerAdapter> m_pAdapter;
    std::unique_ptr<NetManager> m_pNet;
};

TEST_F(LargeReplyTest, ASmallHitIsAnsweredInItsTickWhileALargeReplyWaitsForItsReader)
{
    const std::string strLarge = patternBytes(kLargeSize, 'L');
    cacheFile("big/large.bin", strLarge);
    cacheFile("ui/small.swf", "SWF");
    startService({{"res/big/large.bin", "v1"}, {"res/ui/small.swf", "v1"}});

    // The hoarder asks for the large file twice and then a small one, and reads nothing yet. The other client asks for
    // the small file. Loopback delivers each send before it returns, so one tick finds all three requests.
    LoopbackClient hoarder(resourcePort());
    LoopbackClient other(resourcePort());
    ASSERT_TRUE(hoarder.send(LoopbackClient::frame("getfile,big/large.bin,x/r/v1/") +
                             LoopbackClient::frame("getfile,big/large.bin,x/r/v1/") +
                             LoopbackClient::frame("getfile,ui/small.swf,x/r/v1/")));
    ASSERT_TRUE(other.send(LoopbackClient::frame("getfile,ui/small.swf,x/r/v1/")));
    tick();

    const std::string strSmallReply = replyBytes("ui/small.swf", "SWF");
    ASSERT_TRUE(other.waitForBytes(strSmallReply.size()));
    EXPECT_EQ(other.received(), strSmallReply);

    // The tick did not read the large file into memory: its last megabyte, changed now, reaches the hoarder as
    // changed, since the file is read only as the hoarder drains the connection.
    const std::string strNewTail(kChangedTail, 'N');
    {
        const int fd = ::open("res/big/large.bin", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, strNewTail.data(), strNewTail.size(), off_t(kLargeSize - kChangedTail)),
                  ssize_t(kChangedTail));
        ::close(fd);
    }
    const std::string strLargeReply =
        replyBytes("big/large.bin", strLarge.substr(0, kLargeSize - kChangedTail) + strNewTail);
    const std::string strExpected = strLargeReply + strLargeReply + strSmallReply;
    // The hoarder's replies come in the order of its requests, the small one behind the large ones.
    ASSERT_TRUE(hoarder.waitForBytes(strExpected.size()));
    EXPECT_EQ(hoarder.received().size(), strExpected.size());
    EXPECT_TRUE(hoarder.received() == strExpected) << "the hoarder's bytes differ from the two replies in order";
}

} // namespace
