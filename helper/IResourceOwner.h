#pragma once

#include <string>

class ISocket;

// What NetManager hands to the service's resource owner. ResManager receives these calls in the
// program (through ResManagerAdapter); tests put a recorder in its place. All calls are made on the main
// thread, from inside NetManager::poll.
class IResourceOwner
{
public:
    virtual ~IResourceOwner() = default;
    // A new resource connection, already listed and given its empty receive buffer.
    virtual void onSocketAccept(ISocket* pSocket) = 0;
    // A resource connection found dead, before it is released.
    virtual void onSocketClose(ISocket* pSocket) = 0;
    // One complete frame of two or three fields. strURL and strVersion are empty for two fields.
    virtual void onRequest(ISocket* pSocket, std::string strCommand, std::string strLocalPath, std::string strURL,
                           std::string strVersion) = 0;
    // False while the connection's further requests must wait (left unread) until earlier ones are answered.
    virtual bool acceptsRequests(ISocket* /*pSocket*/) { return true; }
};
