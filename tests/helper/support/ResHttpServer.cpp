/*
 * A real HTTP server on loopback for tests, on a port the kernel chooses. The constructor
 * registers one catch-all GET handler, binds, starts the accept loop on its own thread and waits
 * until that loop runs. Tests configure routes through serve, redirect, failFirst, stallFirst and
 * hold, all under m_mutex. Each request goes through answer, which counts the hit, copies the
 * route and uses up one fail or stall credit while holding the lock, then builds the response
 * after releasing it. Held and stalled responses wait on m_condRelease until releaseHeld is
 * called.
 */
#include "ResHttpServer.h"

#include <chrono>
#include <stdexcept>

#include <httplib.h>

namespace restest {

namespace {

// The whole body of a held response: one byte every 200 ms while held, the rest on release.
constexpr size_t kHeldBodySize = 1000;

} // namespace

ResHttpServer::ResHttpServer() : m_pServer(std::make_unique<httplib::Server>())
{
    // The pattern matches every path, so requests for paths with no route still reach answer, are
    // counted and get a 404.
    m_pServer->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        answer(request.path, &response);
    });
    // A port of zero or below means binding failed.
    m_nPort = m_pServer->bind_to_any_port("127.0.0.1");
    if (m_nPort <= 0) {
        throw std::runtime_error("test HTTP server cannot bind");
    }
    // listen_after_bind runs the accept loop on this thread until stop is called.
    m_thread = std::thread([this] { m_pServer->listen_after_bind(); });
    // Stopping a server whose loop has not started yet would not end the loop: wait for it to run.
    while (!m_pServer->is_running()) {
        std::this_thread::yield();
    }
}

ResHttpServer::~ResHttpServer()
{
    // Releasing first lets held and stalled content providers stop waiting, so the server can be
    // stopped and its thread joined without waiting out their loops.
    releaseHeld();
    m_pServer->stop();
    m_thread.join();
}

std::string ResHttpServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

void ResHttpServer::serve(const std::string& path, const std::string& body, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] creates a default Route (status 404) when the path is new, so calls configuring
    // one path can come in any order and each keeps the fields the others set.
    Route& route = m_mapRoutes[path];
    route.status = status;
    route.body = body;
}

void ResHttpServer::redirect(const std::string& path, const std::string& location)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // In answer a non-empty location wins over status, body and held, although a fail or stall
    // credit is still used up by that request.
    m_mapRoutes[path].location = location;
}

void ResHttpServer::failFirst(const std::string& path, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapRoutes[path].failFirst = count;
}

void ResHttpServer::stallFirst(const std::string& path, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapRoutes[path].stallFirst = count;
}

void ResHttpServer::hold(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapRoutes[path].held = true;
}

void ResHttpServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_bReleased is never reset, so once released, every later held or stalled request stops
        // waiting at once.
        m_bReleased = true;
    }
    m_condRelease.notify_all();
}

int ResHttpServer::heldBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nHeldBytes;
}

int ResHttpServer::hits(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapHits.find(path);
    // Paths that were never requested count as 0 and are not added to the map.
    return it == m_mapHits.end() ? 0 : it->second;
}

int ResHttpServer::totalHits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int nTotal = 0;
    // Includes requests for paths with no route, which were answered 404.
    for (const auto& entry : m_mapHits) {
        nTotal += entry.second;
    }
    return nTotal;
}

bool ResHttpServer::waitReleased(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate form returns its own value: true when released, including a release that
    // happened before the call, and false once ms have passed.
    return m_condRelease.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bReleased; });
}

void ResHttpServer::answer(const std::string& path, void* pResponse)
{
    // The handler in the constructor passes an httplib::Response; void* keeps httplib out of the
    // header.
    httplib::Response& response = *static_cast<httplib::Response*>(pResponse);
    Route route;
    bool bFail = false;
    bool bStall = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The hit is counted before the route lookup, so 404 requests count too.
        ++m_mapHits[path];
        const auto it = m_mapRoutes.find(path);
        if (it == m_mapRoutes.end()) {
            response.status = 404;
            response.set_content("no such resource", "text/plain");
            return;
        }
        Route& stored = it->second;
        // The copy is used outside the lock; credits are decremented only on the stored route.
        route = stored;
        // Fail credits are spent before stall credits: with failFirst 1 and stallFirst 1, request
        // 1 fails, request 2 stalls and request 3 is served normally.
        if (stored.failFirst > 0) {
            --stored.failFirst;
            bFail = true;
        } else if (stored.stallFirst > 0) {
            --stored.stallFirst;
            bStall = true;
        }
    }

    if (!route.location.empty()) {
        response.set_redirect(route.location);
        return;
    }
    response.status = route.status;
    // Captured by value because the content provider runs after answer has returned.
    const std::string body = route.body;
    if (bFail || bStall) {
        // The announced length is never reached: a failing response ends after half of the body, a
        // stalling one sends its headers and then nothing until the client gives up.
        response.set_content_provider(body.size() + 16, "application/octet-stream",
                                      [this, body, bStall](size_t offset, size_t, httplib::DataSink& sink) {
                                          // Only the first call sends anything; returning false
                                          // ends the response short of the announced length.
                                          if (offset != 0) {
                                              return false;
                                          }
                                          if (bStall) {
                                              // Waits up to 5 s or until release, then ends
                                              // without having sent a byte.
                                              waitReleased(5000);
                                              return false;
                                          }
                                          sink.write(body.data(), body.size() / 2);
                                          return false;
                                      });
        return;
    }
    if (route.held) {
        // A fixed length rather than chunks: the library's chunked writer is not safe for concurrent
        // responses. The rest of the body follows at once on release.
        response.set_content_provider(kHeldBodySize, "application/octet-stream",
                                      [this](size_t offset, size_t, httplib::DataSink& sink) {
                                          size_t nSent = offset;
                                          // One byte is always kept back for the final write.
                                          // Example: released after 3 bytes, so nSent is 3 and the
                                          // last write sends 997 bytes.
                                          while (nSent + 1 < kHeldBodySize && !waitReleased(200)) {
                                              // A failed write ends the response.
                                              if (!sink.write("x", 1)) {
                                                  return false;
                                              }
                                              ++nSent;
                                              // The lock is taken only after waitReleased has
                                              // returned, because waitReleased locks m_mutex
                                              // itself.
                                              std::lock_guard<std::mutex> lock(m_mutex);
                                              ++m_nHeldBytes;
                                          }
                                          const std::string rest(kHeldBodySize - nSent, 'x');
                                          // When release came before the first call, all 1000
                                          // bytes go out in this one write.
                                          return sink.write(rest.data(), rest.size());
                                      });
        return;
    }
    response.set_content(body, "application/octet-stream");
}

} // namespace restest
