// The WebSocket door of NetManager with the real libnet.so and a plain WebSocket client written here: the
// requests inside messages, the replies as binary messages, the origin rule, closes and dead connections.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FreePorts.h"
#include "IResourceOwner.h"
#include "LoopbackClient.h"
#include "NetManager.h"
#include "OutputCapture.h"
#include "TempDir.h"
#include "WebSocketFrames.h"

using testing::HasSubstr;
using testing::StartsWith;
using testsupport::clientFrame;
using testsupport::LoopbackClient;

namespace {

const std::string kSite = "http://127.0.0.1:8480";

class RecordingOwner : public IResourceOwner
{
public:
    void onSocketAccept(ISocket* pSocket) override { vecAccepted.push_back(pSocket); }
    void onSocketClose(ISocket* pSocket) override { vecClosed.push_back(pSocket); }
    void onRequest(ISocket* pSocket, std::string strCommand, std::string strLocalPath, std::string strURL,
                   std::string strVersion) override
    {
        vecRequests.push_back({pSocket, {strCommand, strLocalPath, strURL, strVersion}});
    }

    std::vector<ISocket*> vecAccepted;
    std::vector<ISocket*> vecClosed;
    std::vector<std::pair<ISocket*, std::vector<std::string>>> vecRequests;
};

// A service on four free ports whose door admits the demo site's pages.
class WebSocketDoorTest : public testing::Test
{
protected:
    WebSocketDoorTest() : m_workingDir(m_dir.path()), m_vecPorts(testsupport::freeLoopbackPorts(4)) {}
    ~WebSocketDoorTest() override { m_pManager.reset(); }

    uint16_t doorPort() const { return m_vecPorts[3]; }

    void start()
    {
        m_pManager = std::make_unique<NetManager>(m_owner, testsupport::stageDir() + "/libnet.so",
                                                  NetPorts{m_vecPorts[0], m_vecPorts[1], m_vecPorts[2], m_vecPorts[3]});
        m_pManager->setDoorOrigins(DoorOrigins({kSite + "/mini.html"}, ""));
        m_pManager->start();
    }

    // Ticks until pred holds or timeoutMs passed.
    bool tickUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            m_pManager->poll();
            if (pred()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Connects to the door and sends the upgrade request of a page of the given origin; the socket is the one
    // the resource owner was handed.
    std::pair<std::unique_ptr<LoopbackClient>, ISocket*> connectDoor(const std::string& strOrigin)
    {
        auto pClient = std::make_unique<LoopbackClient>(doorPort());
        const size_t nBefore = m_owner.vecAccepted.size();
        if (!pClient->connected() || !pClient->send(testsupport::upgradeRequest(strOrigin)) ||
            !tickUntil([&] { return m_owner.vecAccepted.size() > nBefore; })) {
            return {nullptr, nullptr};
        }
        return {std::move(pClient), m_owner.vecAccepted.back()};
    }

    // Ticks until the client has received the 101 response, and removes it from what the client received.
    bool waitForUpgrade(LoopbackClient& client)
    {
        if (!tickUntil([&] {
                client.drain();
                return client.received().find("\r\n\r\n") != std::string::npos;
            })) {
            return false;
        }
        m_nOffset = client.received().find("\r\n\r\n") + 4;
        return client.received().rfind("HTTP/1.1 101 Switching Protocols\r\n", 0) == 0;
    }

    // Ticks until the next whole frame from the server has arrived.
    std::optional<testsupport::ServerFrame> nextFrame(LoopbackClient& client)
    {
        std::optional<testsupport::ServerFrame> optFrame;
        tickUntil([&] {
            client.drain();
            optFrame = testsupport::readServerFrame(client.received(), m_nOffset);
            return optFrame.has_value();
        });
        return optFrame;
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedWorkingDir m_workingDir;
    testsupport::OutputCapture m_output;
    std::vector<uint16_t> m_vecPorts;
    RecordingOwner m_owner;
    std::unique_ptr<NetManager> m_pManager;
    size_t m_nOffset = 0;
};

TEST_F(WebSocketDoorTest, RequestsInMessagesReachTheOwnerAndRepliesGoBackAsBinaryMessages)
{
    start();
    auto [pClient, pSocket] = connectDoor(kSite);
    ASSERT_NE(pSocket, nullptr);
    ASSERT_TRUE(waitForUpgrade(*pClient));

    // The first message holds one whole request and the start of the second (its length prefix cut in two);
    // the second message the rest, behind a ping.
    const std::string strFirst = LoopbackClient::frame("getfile,world.txt," + kSite + "/res/1.0.0/");
    const std::string strSecond = LoopbackClient::frame("getfile,ui/skin.txt");
    ASSERT_TRUE(pClient->send(clientFrame(testsupport::kBinary, strFirst + strSecond.substr(0, 2))));
    ASSERT_TRUE(pClient->send(clientFrame(testsupport::kPing, "are you there") +
                              clientFrame(testsupport::kBinary, strSecond.substr(2))));
    ASSERT_TRUE(tickUntil([&] { return m_owner.vecRequests.size() == 2; }));
    EXPECT_EQ(m_owner.vecRequests[0].first, pSocket);
    EXPECT_EQ(m_owner.vecRequests[0].second,
              (std::vector<std::string>{"getfile", "world.txt", kSite + "/res/1.0.0/", "1.0.0"}));
    EXPECT_EQ(m_owner.vecRequests[1].second, (std::vector<std::string>{"getfile", "ui/skin.txt", "", ""}));

    const std::optional<testsupport::ServerFrame> optPong = nextFrame(*pClient);
    ASSERT_TRUE(optPong);
    EXPECT_EQ(optPong->nOpcode, testsupport::kPong);
    EXPECT_EQ(optPong->strPayload, "are you there");

    // What the resource owner sends on the socket arrives as binary messages, in order.
    EXPECT_EQ(pSocket->send("\x09\x00world.txt", 11), 0);
    EXPECT_EQ(pSocket->send("\x03\x00\x00\x00map", 7), 0);
    const std::optional<testsupport::ServerFrame> optHeader = nextFrame(*pClient);
    const std::optional<testsupport::ServerFrame> optData = nextFrame(*pClient);
    ASSERT_TRUE(optHeader && optData);
    EXPECT_EQ(optHeader->nOpcode, testsupport::kBinary);
    EXPECT_FALSE(optHeader->bMasked);
    EXPECT_EQ(optHeader->strPayload, std::string("\x09\x00world.txt", 11));
    EXPECT_EQ(optData->strPayload, std::string("\x03\x00\x00\x00map", 7));
    EXPECT_TRUE(m_owner.vecClosed.empty());
}

TEST_F(WebSocketDoorTest, PageOfAnotherOriginIsRefusedWith403AndForgotten)
{
    start();
    auto [pClient, pSocket] = connectDoor("http://evil.example");
    ASSERT_NE(pSocket, nullptr);
    // A request right behind the refused handshake must not reach the owner.
    ASSERT_TRUE(pClient->send(clientFrame(testsupport::kBinary, LoopbackClient::frame("getfile,a.swf"))));

    ASSERT_TRUE(tickUntil([&] { return m_owner.vecClosed.size() == 1; }));
    EXPECT_EQ(m_owner.vecClosed[0], pSocket);
    EXPECT_TRUE(pClient->waitForClose());
    EXPECT_THAT(pClient->received(), StartsWith("HTTP/1.1 403 Forbidden\r\n"));
    EXPECT_TRUE(m_owner.vecRequests.empty());
    EXPECT_THAT(m_output.text(), HasSubstr(std::to_string(doorPort()) + " refused origin http://evil.example"));
    EXPECT_EQ(pSocket->send("x", 1), -1);

    // The door still admits the site's own pages.
    auto [pGood, pGoodSocket] = connectDoor(kSite);
    ASSERT_NE(pGoodSocket, nullptr);
    EXPECT_TRUE(waitForUpgrade(*pGood));
}

TEST_F(WebSocketDoorTest, ClosedConnectionsAreForgotten)
{
    start();
    // A close handshake: answered with a close, then the service closes the connection.
    auto [pClosing, pClosingSocket] = connectDoor(kSite);
    ASSERT_NE(pClosingSocket, nullptr);
    ASSERT_TRUE(waitForUpgrade(*pClosing));
    ASSERT_TRUE(pClosing->send(clientFrame(testsupport::kClose, std::string("\x03\xe8", 2))));
    const std::optional<testsupport::ServerFrame> optClose = nextFrame(*pClosing);
    ASSERT_TRUE(optClose);
    EXPECT_EQ(optClose->nOpcode, testsupport::kClose);
    ASSERT_TRUE(tickUntil([&] { return m_owner.vecClosed.size() == 1; }));
    EXPECT_EQ(m_owner.vecClosed[0], pClosingSocket);
    EXPECT_TRUE(pClosing->waitForClose());

    // A client that simply goes away, and one that breaks the protocol (an unmasked frame).
    auto [pGone, pGoneSocket] = connectDoor(kSite);
    auto [pRude, pRudeSocket] = connectDoor(kSite);
    ASSERT_NE(pGoneSocket, nullptr);
    ASSERT_NE(pRudeSocket, nullptr);
    ASSERT_TRUE(waitForUpgrade(*pGone));
    pGone->close();
    ASSERT_TRUE(pRude->send(clientFrame(testsupport::kBinary, LoopbackClient::frame("getfile,a.swf"), true, false)));
    ASSERT_TRUE(tickUntil([&] { return m_owner.vecClosed.size() == 3; }));
    EXPECT_THAT(m_owner.vecClosed, testing::UnorderedElementsAre(pClosingSocket, pGoneSocket, pRudeSocket));
    EXPECT_TRUE(pRude->waitForClose());
    EXPECT_TRUE(m_owner.vecRequests.empty());
}

TEST_F(WebSocketDoorTest, DoorThatCannotBeBoundIsReportedAndTheResourcePortServes)
{
    testsupport::PortBlocker blocker(doorPort());
    ASSERT_TRUE(blocker.holding());
    start();
    EXPECT_THAT(m_output.text(), HasSubstr(std::to_string(doorPort()) + " bind failed!"));

    LoopbackClient client(m_vecPorts[2]);
    ASSERT_TRUE(client.send(LoopbackClient::frame("getfile,a.swf")));
    EXPECT_TRUE(tickUntil([&] { return m_owner.vecRequests.size() == 1; }));
}

} // namespace
