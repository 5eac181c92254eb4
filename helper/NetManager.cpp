#include "NetManager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "CheckLines.h"
#include "IResourceOwner.h"
#include "ProgramFolder.h"
#include "ResManagerAdapter.h"
#include "WebSocketSocket.h"
#include "platform/PortOwner.h"
#include "util/SplitString.h"

static constexpr const char* kCheckModule = "helper/netmanager";

namespace {

constexpr const char* kListenAddress = "127.0.0.1";
constexpr int32_t kListenMode = 3;
constexpr const char* kPolicyRequest = "<policy-file-request/>";
constexpr size_t kPrefixLength = 4;

uint32_t readLittleEndian32(const char* pBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(pBytes);
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

} // namespace

const char NetManager::kPolicyAnswer[] =
    "<?xml version=\"1.0\"?><cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"/>"
    "<allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>";
static_assert(sizeof(NetManager::kPolicyAnswer) == NetManager::kPolicyAnswerLength,
              "the policy answer is 161 characters and its NUL");

NetManager& NetManager::instance()
{
    static ResManagerAdapter adapter(ResManager::instance());
    static NetManager manager(adapter, programFolder() + "/libnet.so");
    return manager;
}

NetManager::NetManager(IResourceOwner& owner, std::string strLibraryPath, NetPorts ports)
    : m_owner(owner), m_strLibraryPath(std::move(strLibraryPath)), m_ports(ports)
{
}

NetManager::~NetManager()
{
    // The library must not be unloaded while it still holds open ports.
    stop();
}

void NetManager::start()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    m_netLibrary.load(m_strLibraryPath);
    void* hModule = m_netLibrary.handle();
    IF_NOT(hModule);

    GetNetFn fpGetNet = m_netLibrary.getNetFunction();
    if (fpGetNet == nullptr) {
        m_netLibrary.unload();
    }
    IF_NOT(fpGetNet);

    // Without an interface object the library stays loaded; nothing else is touched.
    m_pNet = fpGetNet();
    IF_NOT(m_pNet);

    m_pNet->startup();
    listenOn(m_ports.nFirstPolicy, m_pListener_843);
    listenOn(m_ports.nSecondPolicy, m_pListener_8590);
    listenOn(m_ports.nResource, m_pListener_Resource);
    listenOn(m_ports.nDoor, m_pListener_Door);
    if (m_pListener_Door != nullptr && m_doorOrigins.empty()) {
        general::outputstderror("%u admits no page: no site address is set", static_cast<unsigned>(m_ports.nDoor));
    }
}

void NetManager::stop()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    if (m_pNet == nullptr) {
        return;
    }
    m_pNet->shutdown();
    // The library has closed everything: the connections are forgotten without touching them, and the
    // listeners and buffers go too, so that nothing can reach the library's objects any more.
    m_pNet = nullptr;
    m_pListener_843 = nullptr;
    m_pListener_8590 = nullptr;
    m_pListener_Resource = nullptr;
    m_listSocket_843.clear();
    m_listSocket_8590.clear();
    m_listSocket_Resource.clear();
    m_mapRecvBuffer.clear();
    m_setRefused.clear();
    m_pListener_Door = nullptr;
    for (const std::unique_ptr<WebSocketSocket>& pDoorSocket : m_listDoorSocket) {
        pDoorSocket->forget();
    }
    m_listDoorSocket.clear();
}

void NetManager::listenOn(uint16_t nPort, IListener*& pListener)
{
    ListenParam param{kListenAddress, nPort, kListenMode, 0, 0};
    std::string strReason;
    try {
        pListener = m_pNet->listen(&param);
    } catch (const std::exception& e) {
        pListener = nullptr;
        strReason = e.what();
    } catch (...) {
        pListener = nullptr;
        strReason = "unknown error";
    }
    // A listen call that gives no listener is as much a failed bind as one that raises. The library's
    // reason (the port taken, no right to bind it) follows the fixed text on the same line.
    if (pListener == nullptr) {
        if (strReason.empty()) {
            general::outputstderror("%u bind failed!", static_cast<unsigned>(nPort));
        } else {
            general::outputstderror("%u bind failed! %s", static_cast<unsigned>(nPort), strReason.c_str());
        }
        // Several players logged in at once: the first one's service holds the fixed ports, and only serves
        // its own user, so this player's game gets nothing from there. Worth saying plainly.
        const std::optional<uid_t> optOwner = platform::ListeningPortOwner(nPort);
        if (optOwner && *optOwner != ::geteuid()) {
            general::outputstderror("port %u is held by a program of another user (uid %u), which serves only its "
                                    "own user: this player's game gets no resources from it",
                                    static_cast<unsigned>(nPort), static_cast<unsigned>(*optOwner));
        }
    }
    HELPER_DEBUG("begin listen port %u", static_cast<unsigned>(nPort));
}

void NetManager::poll()
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    pollPolicyPort(m_pListener_843, m_listSocket_843, m_ports.nFirstPolicy, kKindFirstPolicy);
    pollPolicyPort(m_pListener_8590, m_listSocket_8590, m_ports.nSecondPolicy, kKindSecondPolicy);
    if (m_pListener_Resource == nullptr && m_pListener_Door == nullptr) {
        return;
    }
    acceptResource(m_pListener_Resource, m_ports.nResource, false);
    acceptResource(m_pListener_Door, m_ports.nDoor, true);
    std::list<ISocket*> listDead;
    readResource(listDead);
    removeDead(listDead);
}

// A policy port serves one connection at a time: it accepts only while it holds none, and otherwise
// handles only its first connection until that one is gone.
void NetManager::pollPolicyPort(IListener* pListener, std::list<ISocket*>& listSocket, uint16_t nPort, int nKind)
{
    if (pListener == nullptr) {
        return;
    }
    if (listSocket.empty()) {
        ISocket* pAccepted = nullptr;
        while (pListener->accept(&pAccepted)) {
            listSocket.push_back(pAccepted);
            HELPER_DEBUG("accept socket from port %u", static_cast<unsigned>(nPort));
            pAccepted = nullptr;
        }
        return;
    }
    ISocket* pSocket = listSocket.front();
    IF_OK(pSocket)
    {
        if (pSocket->isValid()) {
            readSocket(pSocket, nKind);
        } else {
            pSocket->release();
            listSocket.pop_front();
            HELPER_DEBUG("delete socket from port %u", static_cast<unsigned>(nPort));
        }
    }
}

void NetManager::acceptResource(IListener* pListener, uint16_t nPort, bool bDoor)
{
    if (pListener == nullptr) {
        return;
    }
    ISocket* pAccepted = nullptr;
    while (pListener->accept(&pAccepted)) {
        if (bDoor) {
            m_listDoorSocket.push_back(std::make_unique<WebSocketSocket>(pAccepted, m_doorOrigins, nPort));
            pAccepted = m_listDoorSocket.back().get();
        }
        addResourceConnection(pAccepted, nPort);
        pAccepted = nullptr;
    }
}

void NetManager::addResourceConnection(ISocket* pSocket, uint16_t nPort)
{
    m_listSocket_Resource.push_back(pSocket);
    m_mapRecvBuffer[pSocket].clear();
    m_owner.onSocketAccept(pSocket);
    HELPER_DEBUG("accept socket from port %u", static_cast<unsigned>(nPort));
}

void NetManager::readResource(std::list<ISocket*>& listDead)
{
    for (ISocket* pSocket : m_listSocket_Resource) {
        IF_OK(pSocket)
        {
            const bool bValid = pSocket->isValid();
            if (bValid) {
                readSocket(pSocket, kKindResource);
            }
            if (!bValid || m_setRefused.count(pSocket) != 0) {
                listDead.push_back(pSocket);
                m_owner.onSocketClose(pSocket);
                HELPER_DEBUG("delete socket from port %u", static_cast<unsigned>(m_ports.nResource));
            }
        }
    }
}

// Dead and refused connections are released only after the walk, so the list is not changed while it is
// walked.
void NetManager::removeDead(const std::list<ISocket*>& listDead)
{
    for (ISocket* pSocket : listDead) {
        IF_OK(pSocket && (m_setRefused.count(pSocket) != 0 || !pSocket->isValid()))
        {
            pSocket->release();
            auto it = std::find(m_listSocket_Resource.begin(), m_listSocket_Resource.end(), pSocket);
            IF_OK(it != m_listSocket_Resource.end())
            {
                m_listSocket_Resource.erase(it);
            }
            m_mapRecvBuffer.erase(pSocket);
            m_setRefused.erase(pSocket);
        }
    }
}

void NetManager::readSocket(ISocket* pSocket, int nKind)
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    IF_NOT(pSocket);
    // Each connection gets a bounded share of the tick: at most kMaxFramesPerTick frames handled and
    // kMaxReadPerTick bytes read. What a peer sends beyond that waits in the kernel, which stops the peer once
    // its buffers are full; so no peer, however fast it sends, holds up the tick or the other connections.
    std::size_t nFramesLeft = kMaxFramesPerTick;
    if (nKind == kKindResource && !handleHeldFrames(pSocket, nFramesLeft)) {
        return;
    }
    std::size_t nRead = 0;
    while (nRead < kMaxReadPerTick) {
        uint32_t nLength = 0;
        const char* pszBuf = pSocket->recv(&nLength);
        if (pszBuf == nullptr) {
            return;
        }
        nRead += nLength;
        const FrameStop stop = guarded([&] { return takeChunk(nKind, pszBuf, nLength, pSocket, &nFramesLeft); });
        // A refused connection is not read any further: what it still sends is never taken in. Frames held
        // for a later tick keep the rest of the stream unread.
        if (stop != FrameStop::kNeedBytes || m_setRefused.count(pSocket) != 0) {
            return;
        }
    }
}

void NetManager::processBuffer(int nKind, const char* pszBuf, uint32_t nLength, ISocket* pSocket)
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    takeChunk(nKind, pszBuf, nLength, pSocket, nullptr);
}

NetManager::FrameStop NetManager::takeChunk(int nKind, const char* pszBuf, uint32_t nLength, ISocket* pSocket,
                                            std::size_t* pFramesLeft)
{
    IF_NOT(pszBuf && pSocket, FrameStop::kNeedBytes);
    if (nKind == kKindFirstPolicy || nKind == kKindSecondPolicy) {
        answerPolicy(pszBuf, nLength, pSocket);
        return FrameStop::kNeedBytes;
    }
    if (m_setRefused.count(pSocket) != 0) {
        return FrameStop::kRefused;
    }
    std::string& strBuffer = m_mapRecvBuffer[pSocket];
    // Grown as a string grows, but never reserving more than a connection may keep waiting; the frame limit
    // keeps the size itself within that.
    const size_t nNeeded = strBuffer.size() + nLength;
    if (nNeeded > strBuffer.capacity()) {
        strBuffer.reserve(std::max(nNeeded, std::min(2 * strBuffer.capacity(), kMaxWaitingBytes)));
    }
    strBuffer.append(pszBuf, nLength);
    return handleFrames(strBuffer, pSocket, pFramesLeft);
}

// Frames a connection sent in an earlier tick and that waited for their turn; false when some still wait (or
// the connection was refused), so that nothing more is read from it in this tick.
bool NetManager::handleHeldFrames(ISocket* pSocket, std::size_t& nFramesLeft)
{
    const auto it = m_mapRecvBuffer.find(pSocket);
    if (it == m_mapRecvBuffer.end() || it->second.empty()) {
        return m_setRefused.count(pSocket) == 0;
    }
    const FrameStop stop = guarded([&] { return handleFrames(it->second, pSocket, &nFramesLeft); });
    return stop == FrameStop::kNeedBytes && m_setRefused.count(pSocket) == 0;
}

// One bad chunk must not stop the connection or the tick; its bytes stay consumed, and why it failed stays in
// the log.
NetManager::FrameStop NetManager::guarded(const std::function<FrameStop()>& fnHandle)
{
    try {
        return fnHandle();
    } catch (const std::exception& e) {
        general::outputstderror("a received chunk was dropped: %s", e.what());
    } catch (...) {
        general::outputstderror("a received chunk was dropped: unknown error");
    }
    return FrameStop::kNeedBytes;
}

NetManager::FrameStop NetManager::handleFrames(std::string& strBuffer, ISocket* pSocket, std::size_t* pFramesLeft)
{
    uint32_t nRefused = 0;
    const FrameStop stop = processFrames(strBuffer, pSocket, pFramesLeft, nRefused);
    if (stop == FrameStop::kRefused) {
        refuse(pSocket, nRefused);
    }
    return stop;
}

std::optional<size_t> NetManager::receiveBufferCapacity(ISocket* pSocket) const
{
    m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
    const auto it = m_mapRecvBuffer.find(pSocket);
    if (it == m_mapRecvBuffer.end()) {
        return std::nullopt;
    }
    return it->second.capacity();
}

// The peer declared a frame no request needs. The connection ends at once, its bytes are dropped and their
// memory given back; it is told to the owner, released and forgotten in this tick's removal of dead
// connections.
void NetManager::refuse(ISocket* pSocket, uint32_t nFrame)
{
    m_setRefused.insert(pSocket);
    m_mapRecvBuffer.erase(pSocket);
    pSocket->close();
    general::outputstderror("closed a resource connection that declared a frame of %u bytes (at most %u)",
                            static_cast<unsigned>(nFrame), static_cast<unsigned>(kMaxFrameLength));
}

// The chunk is read as text up to its first NUL; anything but the exact request (a request cut over two
// chunks, or followed by other bytes before a NUL) gets no answer, and nothing is kept for later.
void NetManager::answerPolicy(const char* pszBuf, uint32_t nLength, ISocket* pSocket)
{
    // The library ends every chunk with a NUL; bounding the scan by the length changes nothing then, and
    // keeps a chunk without one from being read past its end.
    const std::string strText(pszBuf, ::strnlen(pszBuf, nLength));
    HELPER_DEBUG("%s", strText.c_str());
    if (strText == kPolicyRequest) {
        pSocket->send(kPolicyAnswer, kPolicyAnswerLength);
    }
}

NetManager::FrameStop NetManager::processFrames(std::string& strBuffer, ISocket* pSocket, std::size_t* pFramesLeft,
                                                uint32_t& nRefused)
{
    // Frames are consumed from the front. The offset is committed to the buffer on every way out, so a
    // frame whose handling raised is not handled again. A buffer left empty gives back the memory a large
    // frame made it take.
    size_t nConsumed = 0;
    struct Commit
    {
        std::string& strBuffer;
        size_t& nConsumed;
        ~Commit()
        {
            strBuffer.erase(0, nConsumed);
            if (strBuffer.empty() && strBuffer.capacity() > kMaxChunkLength) {
                std::string().swap(strBuffer);
            }
        }
    } commit{strBuffer, nConsumed};

    while (strBuffer.size() > nConsumed) {
        const size_t nAvailable = strBuffer.size() - nConsumed;
        if (nAvailable < kPrefixLength) {
            return FrameStop::kNeedBytes;
        }
        const uint32_t nFrame = readLittleEndian32(strBuffer.data() + nConsumed);
        if (nFrame > kMaxFrameLength) {
            nRefused = nFrame;
            return FrameStop::kRefused;
        }
        if (nAvailable < kPrefixLength + nFrame) {
            return FrameStop::kNeedBytes;
        }
        if (pFramesLeft != nullptr) {
            if (*pFramesLeft == 0 || !m_owner.acceptsRequests(pSocket)) {
                return FrameStop::kHeld;
            }
            --*pFramesLeft;
        }
        std::string strPayload = strBuffer.substr(nConsumed + kPrefixLength, nFrame);
        HELPER_DEBUG("process buffer %u, %s", static_cast<unsigned>(nFrame), strPayload.c_str());
        nConsumed += kPrefixLength + nFrame;
        dispatchFrame(strPayload, pSocket);
    }
    return FrameStop::kNeedBytes;
}

// Two fields are command and name; three add the base address, whose last "/" piece is the version. Other
// field counts are dropped.
void NetManager::dispatchFrame(const std::string& strPayload, ISocket* pSocket)
{
    const std::vector<std::string> vecResRequest = SplitString(strPayload, ",");
    // The condition's text is the check line's text. NOLINTNEXTLINE(readability-container-size-empty)
    IF_OK(vecResRequest.size() >= 1)
    {
        if (vecResRequest.size() == 2) {
            m_owner.onRequest(pSocket, vecResRequest[0], vecResRequest[1], std::string(), std::string());
        } else if (vecResRequest.size() == 3) {
            const std::vector<std::string> vecResURL = SplitString(vecResRequest[2], "/");
            // NOLINTNEXTLINE(readability-container-size-empty): the condition's text is the check line's text.
            IF_OK(vecResURL.size() > 0)
            {
                m_owner.onRequest(pSocket, vecResRequest[0], vecResRequest[1], vecResRequest[2], vecResURL.back());
            }
        }
    }
}
