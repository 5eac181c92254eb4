#pragma once

// libnet.so: loopback TCP listeners and connections for quorrel. The library is loaded at run time
// from the program's own folder and hands out its interface object through the C export getNet.
//
// Contract: every call is made on one thread (the service's main thread) and none of them blocks.
// The library never calls into the service. Each connection is one ISocket object whose identity is
// stable for the connection's life.

#include <cstdint>

struct ListenParam
{
    const char* address; // always "127.0.0.1"
    uint16_t port;
    int32_t mode;     // always 3: a stream listener
    int32_t reserved1; // always 0
    int32_t reserved2; // always 0
};

class ISocket
{
public:
    // True while the connection can be used; false once the peer closed it or it broke.
    virtual bool isValid() = 0;
    // The next received chunk and its length, or null when nothing is pending. The chunk is followed
    // by a NUL byte and stays valid until the next call on this socket.
    virtual const char* recv(uint32_t* length) = 0;
    // Queues the bytes after anything sent earlier; the library delivers them in order on its own,
    // however slowly the peer reads. The result is not used by the service.
    virtual int32_t send(const char* data, uint32_t length) = 0;
    // The service is done with a connection found not valid. The pointer is afterwards only compared.
    virtual void release() = 0;

protected:
    virtual ~ISocket() = default;
};

class IListener
{
public:
    // Stores a new connection and returns true when one is pending; false when none is.
    virtual bool accept(ISocket** socket) = 0;

protected:
    virtual ~IListener() = default;
};

class INet
{
public:
    // Binds and listens; raises an exception (std::runtime_error) when the port cannot be bound.
    virtual IListener* listen(const ListenParam* param) = 0;
    // Called once after getNet and before any listen.
    virtual void startup() = 0;
    // Called once at service stop; afterwards no listener or socket is touched.
    virtual void shutdown() = 0;

protected:
    virtual ~INet() = default;
};

extern "C" {
// Returns the library's interface object, or null.
INet* getNet();
typedef INet* (*GetNetFn)();
}
