#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DoorOrigins.h"
#include "NetLibrary.h"
#include "net.h"
#include "util/OwnerThread.h"

class IResourceOwner;
class WebSocketSocket;

// The loopback ports the service listens on. The program uses the defaults; tests pass free ports
// so that several services can run side by side.
struct NetPorts
{
    uint16_t nFirstPolicy = 843;   // Flash socket policy
    uint16_t nSecondPolicy = 8590; // Flash socket policy, the client's second choice
    uint16_t nResource = 8490;     // length-prefixed resource requests
    uint16_t nDoor = 8491;         // the same requests inside WebSocket messages, for pages in a browser
};

// Owns the service's listening ports and connections. Once per tick, poll() accepts connections, answers
// Flash policy requests on the two policy ports, cuts the resource port's byte stream into frames of a
// 4-byte little-endian length and a comma-separated payload, and hands each request to the resource owner.
// Sockets and listeners belong to libnet.so; a connection is identified by its socket pointer.
//
// A resource connection that declares a frame longer than kMaxFrameLength is closed by the service itself:
// no request needs that much, and the bytes that follow would otherwise be kept without limit. Anything
// else (HTTP requests included, whose first four characters read as a length of over 500 MB) is such a
// peer. The received bytes a connection keeps waiting are therefore at most kMaxWaitingBytes.
//
// Each tick a connection has a bounded share: at most kMaxFramesPerTick frames handled and kMaxReadPerTick bytes
// read, and no frame while the resource owner holds kMaxUnansweredRequests of its requests unanswered (see
// IResourceOwner::acceptsRequests). The rest waits, unread, in the kernel, which stops a peer whose buffers are
// full: a peer that sends without pause costs neither the tick nor memory.
// The door: a WebSocket connection (WebSocketSocket over a connection of the door's port) joins the resource
// connections and is handled exactly like one; it only decodes and encodes messages around the same bytes.
//
// Threads: every method runs on the service's main thread (the thread that made the object; debug builds
// check it); there are no locks. The resource owner is called on that same thread.
class NetManager
{
public:
    // Which port a connection came from; the values are the kinds readSocket and processBuffer take.
    enum Kind : int
    {
        kKindFirstPolicy = 0,
        kKindSecondPolicy = 1,
        kKindResource = 2,
    };

    // The 161-character policy document followed by its NUL: sent whole, in one send.
    static const char kPolicyAnswer[];
    static constexpr uint32_t kPolicyAnswerLength = 162;

    // The longest frame a request may declare: a name of at most 65,535 bytes and, generously, its address.
    static constexpr uint32_t kMaxFrameLength = uint32_t(1) << 20;
    // The most a chunk handed out by ISocket::recv holds.
    static constexpr uint32_t kMaxChunkLength = uint32_t(64) << 10;
    // The most a resource connection's receive buffer holds or reserves: a frame's prefix and all but one
    // byte of its payload, and one more chunk.
    static constexpr size_t kMaxWaitingBytes = 4 + size_t{kMaxFrameLength} - 1 + kMaxChunkLength;
    // A connection's share of one tick: far above what a game client sends in 50 ms, far below what keeps the
    // tick busy.
    static constexpr size_t kMaxFramesPerTick = 128;
    static constexpr size_t kMaxReadPerTick = size_t{kMaxFrameLength};

    // The program's instance: the fixed ports, libnet.so beside the executable, ResManager::instance() as
    // the resource owner. Created on first use, destroyed at exit.
    static NetManager& instance();

    // strLibraryPath: the absolute path of libnet.so. The owner must outlive this object.
    NetManager(IResourceOwner& owner, std::string strLibraryPath, NetPorts ports = NetPorts());
    // Shuts the library down if stop() was not called, then unloads it.
    ~NetManager();
    NetManager(const NetManager&) = delete;
    NetManager& operator=(const NetManager&) = delete;

    // The page origins the door admits; set before start().
    void setDoorOrigins(DoorOrigins origins)
    {
        m_ownerThread.assertCurrent(__PRETTY_FUNCTION__);
        m_doorOrigins = std::move(origins);
    }

    // Loads the library and opens the ports. A missing library or a port that cannot be bound is
    // logged and the service runs on with what it has.
    void start();
    // One pass over the three ports.
    void poll();
    // Shuts the library down and forgets every connection. poll() does nothing afterwards.
    void stop();

    // Internal steps, public so that their contract is visible: reads a connection of the given kind for this
    // tick (its share, see above), and handles one chunk (all of its whole frames, whatever the share).
    void readSocket(ISocket* pSocket, int nKind);
    void processBuffer(int nKind, const char* pszBuf, uint32_t nLength, ISocket* pSocket);

    // The memory a resource connection's receive buffer holds (its capacity), or none when the service keeps
    // no buffer for it (never accepted, or closed and forgotten).
    std::optional<size_t> receiveBufferCapacity(ISocket* pSocket) const;

private:
    // Why the frames at a buffer's front stopped: an incomplete frame, the tick's share spent or the owner
    // taking no more requests (the frames wait for a later tick), or a frame longer than the limit.
    enum class FrameStop
    {
        kNeedBytes,
        kHeld,
        kRefused,
    };

    void listenOn(uint16_t nPort, IListener*& pListener);
    void pollPolicyPort(IListener* pListener, std::list<ISocket*>& listSocket, uint16_t nPort, int nKind);
    void acceptResource(IListener* pListener, uint16_t nPort, bool bDoor);
    void addResourceConnection(ISocket* pSocket, uint16_t nPort);
    void readResource(std::list<ISocket*>& listDead);
    void removeDead(const std::list<ISocket*>& listDead);
    void answerPolicy(const char* pszBuf, uint32_t nLength, ISocket* pSocket);
    // pFramesLeft: the frames this tick may still handle, counted down; null: every whole frame.
    FrameStop takeChunk(int nKind, const char* pszBuf, uint32_t nLength, ISocket* pSocket, size_t* pFramesLeft);
    bool handleHeldFrames(ISocket* pSocket, size_t& nFramesLeft);
    // Runs one step of frame handling; an exception it raises is logged and counts as kNeedBytes.
    FrameStop guarded(const std::function<FrameStop()>& fnHandle);
    // processFrames, and the refusal of a connection whose frame is too long.
    FrameStop handleFrames(std::string& strBuffer, ISocket* pSocket, size_t* pFramesLeft);
    // Handles the whole frames at the buffer's front; nRefused: the declared length of a frame beyond the limit.
    FrameStop processFrames(std::string& strBuffer, ISocket* pSocket, size_t* pFramesLeft, uint32_t& nRefused);
    void refuse(ISocket* pSocket, uint32_t nFrame);
    void dispatchFrame(const std::string& strPayload, ISocket* pSocket);

    IResourceOwner& m_owner;
    const std::string m_strLibraryPath;
    const NetPorts m_ports;
    NetLibrary m_netLibrary;

    INet* m_pNet = nullptr;                    // null until start() obtained it, and again after stop()
    std::list<ISocket*> m_listSocket_843;      // first policy port, in accept order
    std::list<ISocket*> m_listSocket_8590;     // second policy port, in accept order
    std::list<ISocket*> m_listSocket_Resource; // resource port, in accept order
    IListener* m_pListener_843 = nullptr;      // null when the port is not open
    IListener* m_pListener_8590 = nullptr;
    IListener* m_pListener_Resource = nullptr;
    IListener* m_pListener_Door = nullptr;
    // Bytes received on a resource connection and not yet consumed as frames; one entry per connection of
    // m_listSocket_Resource.
    std::map<ISocket*, std::string> m_mapRecvBuffer;
    // Resource connections that declared a frame longer than kMaxFrameLength: no longer read, released and
    // forgotten in the tick that found them.
    std::set<ISocket*> m_setRefused;
    DoorOrigins m_doorOrigins;
    // Every door connection accepted since start(), released ones included, so that no address is used for
    // a second connection; they go at stop().
    std::vector<std::unique_ptr<WebSocketSocket>> m_listDoorSocket;
    // The thread that made the object: debug builds check that every public method runs there.
    OwnerThread m_ownerThread;
};
