/*
 * Implements IResourceOwner by forwarding each of its four calls unchanged to the same-named
 * ResManager method, so the port owner can reach the resource manager through that interface.
 */
#pragma once

#include <utility>

#include "IResourceOwner.h"
#include "ResManager.h"

// Forwards NetManager's calls to a ResManager. Main thread only, like the calls themselves.
class ResManagerAdapter : public IResourceOwner
{
public:
    explicit ResManagerAdapter(ResManager& resManager) : m_resManager(resManager) {}

    void onSocketAccept(ISocket* pSocket) override { m_resManager.onSocketAccept(pSocket); }
    void onSocketClose(ISocket* pSocket) override { m_resManager.onSocketClose(pSocket); }
    void onRequest(ISocket* pSocket, std::string strCommand, std::string strLocalPath, std::string strURL,
                   std::string strVersion) override
    {
        // The by-value strings are moved on, since the adapter keeps none of them.
        m_resManager.onRequest(pSocket, std::move(strCommand), std::move(strLocalPath), std::move(strURL),
                               std::move(strVersion));
    }
    bool acceptsRequests(ISocket* pSocket) override { return m_resManager.acceptsRequests(pSocket); }

private:
    // Held by reference, so the ResManager must outlive this adapter.
    ResManager& m_resManager;
};
