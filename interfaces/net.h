#pragma once

// libnet.so: loopback TCP listeners and connections for quorrel. The library is loaded at run time
// from the program's own folder and hands out its interface object through the C export getNet.
//
// Contract: every call is made on one thread (the service's main thread) and none of them blocks.
// The library never calls into the service. Each connection is one ISocket object whose identity is
// stable for the connection's life. A released socket object is freed once the library's own thread can
// no longer reach it, so its address may later be handed out for a new connection: the service must
// forget a pointer when it releases it (or tell connections apart by a number of its own).
// Only connections from processes of the library's own user are accepted; others are closed at once.
// The library writes queued bytes on a thread of its own, so replies flow while the service sleeps.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <unistd.h>

struct ListenParam
{
    const char* address; // always "127.0.0.1"
    uint16_t port;
    int32_t mode;      // always 3: a stream listener
    int32_t reserved1; // always 0
    int32_t reserved2; // always 0
};

class ISocket
{
public:
    // True while the connection can be used; false once the peer closed it or it broke, or after release.
    // Bytes the peer sent before closing are still handed out by recv first: the connection stays valid
    // until recv has returned them and met the end of the stream.
    virtual bool isValid() = 0;
    // The next received chunk (at most 64 KB) and its length, or null (length 0) when nothing is
    // pending. The chunk is followed by a NUL byte and stays valid until the next call on this socket.
    virtual const char* recv(uint32_t* length) = 0;
    // Sends the bytes after anything sent earlier: what the kernel takes at once is written directly,
    // the rest is copied and delivered in order by the library, however slowly the peer reads.
    // Returns 0, or -1 when the connection can no longer send. The service does not use the result.
    virtual int32_t send(const char* data, uint32_t length) = 0;
    // The service is done with a connection found not valid: the library closes it and drops what is
    // still queued. The object is freed soon after; the pointer must not be used or kept.
    virtual void release() = 0;
    // What the connection holds unsent, weighed by what it costs: bytes sent and not yet taken by the kernel
    // (held or queued by the library), plus kQueuedFileWeight for each file still being sent (see sendFile),
    // whose bytes stay in the file.
    virtual uint64_t queuedBytes() { return 0; }
    static constexpr uint64_t kQueuedFileWeight = uint64_t(1) << 20;
    // Ends the connection from this side at once and drops what is queued: it becomes not valid, and the
    // service releases it as for any dead connection.
    virtual void close() {}
    // Sends the first length bytes of an open file after anything sent earlier, as send would, without the
    // caller reading them: the library writes them from the file while the peer reads, so a large reply costs
    // the calling thread no time and the library no memory. The descriptor is taken over (closed once its bytes
    // are sent, at release, or at once when the call fails); the file must not change meanwhile. A file shorter
    // than length ends the connection, since its peer was promised length bytes. Until it is sent, it counts
    // in queuedBytes as kQueuedFileWeight: an open descriptor, not its size. Returns 0, or -1 when the
    // connection can no longer send.
    // This default, for connections that wrap another one, reads the file here and sends it in pieces.
    virtual int32_t sendFile(int fd, uint32_t length)
    {
        constexpr uint32_t kPiece = 1u << 20;
        std::unique_ptr<char[]> pPiece(new char[kPiece]);
        int32_t nResult = 0;
        while (length > 0 && nResult == 0) {
            const ssize_t nRead = ::read(fd, pPiece.get(), length < kPiece ? length : kPiece);
            if (nRead < 0 && errno == EINTR) {
                continue;
            }
            if (nRead <= 0) {
                close();
                nResult = -1;
                break;
            }
            nResult = send(pPiece.get(), static_cast<uint32_t>(nRead)) < 0 ? -1 : 0;
            length -= static_cast<uint32_t>(nRead);
        }
        ::close(fd);
        return nResult;
    }

protected:
    virtual ~ISocket() = default;
};

class IListener
{
public:
    // Stores a new connection and returns true when one is pending; false when none is.
    virtual bool accept(ISocket** socket) = 0;
    // The bound port: the one asked for, or the one the kernel chose when port 0 was asked for.
    // Not used by the service.
    virtual uint16_t port() = 0;

protected:
    virtual ~IListener() = default;
};

class INet
{
public:
    // Binds (with SO_REUSEADDR) and listens; raises std::runtime_error when the port cannot be bound,
    // the address is not an IPv4 address or the mode is not 3.
    virtual IListener* listen(const ListenParam* param) = 0;
    // Called once after getNet and before any listen; starts the library's I/O thread.
    virtual void startup() = 0;
    // Called once at service stop: closes every listener and connection and frees their objects;
    // afterwards no listener or socket is touched. A later startup starts afresh.
    virtual void shutdown() = 0;

protected:
    virtual ~INet() = default;
};

extern "C" {
// Returns the library's interface object, or null.
INet* getNet();
typedef INet* (*GetNetFn)();
}
