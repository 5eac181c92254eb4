/*
 * Runs a cpp-httplib server on a kernel-chosen loopback port in a background thread and answers
 * every GET through answer(). answer() gets a copy of the path's route from takeRoute(), which
 * also counts the request and spends one pending failure or stall, and then picks one kind of
 * response: redirect, broken off, stalled, held or plain. Test threads set routes and read hits
 * and requests, and handler threads update routes and counters, all under m_mutex. releaseHeld()
 * sets a flag that nothing clears and wakes every waitReleased(), which the stalling and held
 * content providers block on.
 */
#include "HttpServer.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>

namespace testsupport {

namespace {

const char kNotFoundPage[] = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n";

// The whole body of a held response: one byte every 200 ms while held, the rest on release.
constexpr size_t kHeldBodySize = 1000;

} // namespace

HttpServer::HttpServer(Connections connections) : m_pServer(std::make_unique<httplib::Server>())
{
    if (connections == Connections::OneRequestEach) {
        // With a keep-alive maximum of 1, each connection carries one request and is then closed
        // by the server.
        m_pServer->set_keep_alive_max_count(1);
    }
    m_pServer->Get(".*",
                   [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    // The kernel picks a free port; a result of zero or below means no port could be bound.
    m_nPort = m_pServer->bind_to_any_port("127.0.0.1");
    if (m_nPort <= 0) {
        throw std::runtime_error("test HTTP server cannot bind a loopback port");
    }
    // listen_after_bind() runs the accept loop on m_thread until stop() ends it.
    m_thread = std::thread([this] { m_pServer->listen_after_bind(); });
    // stop() only ends a server that already runs, so the server is ready only once it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_pServer->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // A server that never started cannot be stopped either: end the test program loudly instead of hanging.
    if (!m_pServer->is_running()) {
        std::abort();
    }
}

HttpServer::~HttpServer()
{
    // Release comes first: handlers blocked in waitReleased() for up to 60 s would otherwise delay
    // stop() and the join.
    releaseHeld();
    m_pServer->stop();
    m_thread.join();
}

std::string HttpServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

void HttpServer::serve(const std::string& path, const std::string& body, int status, const std::string& contentType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] creates the route if needed; serve() keeps any headers, fault counts and the held
    // flag, and clears only the redirect and the stall.
    Route& route = m_mapRoutes[path];
    route.status = status;
    route.body = body;
    route.contentType = contentType;
    route.location.clear();
    route.stall = false;
}

void HttpServer::addHeader(const std::string& path, const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Headers accumulate: adding the same name twice sends it twice.
    m_mapRoutes[path].vecHeaders.emplace_back(name, value);
}

void HttpServer::redirect(const std::string& path, const std::string& location)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Route& route = m_mapRoutes[path];
    route.status = 302;
    route.body = "moved";
    route.contentType = "text/plain";
    route.location = location;
    route.stall = false;
}

void HttpServer::failFirst(const std::string& path, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count replaces any earlier one. A route created only here keeps the default status 404
    // and an empty body.
    m_mapRoutes[path].failFirst = count;
}

void HttpServer::stallFirst(const std::string& path, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapRoutes[path].stallFirst = count;
}

void HttpServer::stall(const std::string& path, const std::string& partial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Route& route = m_mapRoutes[path];
    route.status = 200;
    route.body = partial;
    route.location.clear();
    route.stall = true;
}

void HttpServer::hold(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the flag is set, so a path held without serve() trickles under the default status 404.
    m_mapRoutes[path].held = true;
}

void HttpServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is set under the lock, so a waiter cannot test the predicate and then miss the
        // notify.
        m_bReleased = true;
    }
    m_condRelease.notify_all();
}

int HttpServer::heldBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // This counts only the single bytes written while held, summed over all held responses; the
    // final rest is not counted.
    return m_nHeldBytes;
}

int HttpServer::hits(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapHits.find(path);
    // An unrequested path gives 0 without inserting an entry.
    return it == m_mapHits.end() ? 0 : it->second;
}

int HttpServer::totalHits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_vecRequests.size());
}

std::vector<HttpServer::Request> HttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecRequests;
}

bool HttpServer::waitReleased(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // With a predicate the wait returns true at once when already released, and false only on
    // timeout.
    return m_condRelease.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bReleased; });
}

HttpServer::Route HttpServer::takeRoute(const httplib::Request& request, bool& bFail, bool& bStall)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every request is recorded before the route lookup, so 404s count in hits(), totalHits() and
    // requests() too.
    m_vecRequests.push_back(Request{request.path, request.target, request.get_param_value("v"),
                                    request.get_header_value("Cookie"), request.remote_port});
    ++m_mapHits[request.path];
    const auto it = m_mapRoutes.find(request.path);
    if (it == m_mapRoutes.end()) {
        // An unknown path gets a temporary 404 route with no faults; nothing is stored.
        return Route{404, kNotFoundPage, "text/html"};
    }
    Route& stored = it->second;
    // Failures are spent before stalls: with failFirst 2 and stallFirst 1, requests one and two
    // fail, the third stalls and the fourth is normal.
    if (stored.failFirst > 0) {
        --stored.failFirst;
        bFail = true;
    } else if (stored.stallFirst > 0) {
        --stored.stallFirst;
        bStall = true;
    }
    // A copy is returned so the response is built without the lock while other threads change
    // routes.
    return stored;
}

void HttpServer::answer(const httplib::Request& request, httplib::Response& response)
{
    bool bFail = false;
    bool bStall = false;
    const Route route = takeRoute(request, bFail, bStall);
    for (const auto& header : route.vecHeaders) {
        response.set_header(header.first, header.second);
    }
    // A redirect wins over every fault, though takeRoute() has already spent a pending failure or
    // stall.
    if (!route.location.empty()) {
        response.status = route.status;
        response.set_header("Location", route.location);
        response.set_content(route.body, route.contentType);
    } else if (bFail || bStall) {
        answerBrokenOff(route, bStall, response);
    } else if (route.stall) {
        answerStalled(route, response);
    } else if (route.held) {
        answerHeld(route, response);
    } else {
        response.status = route.status;
        response.set_content(route.body, route.contentType);
    }
}

void HttpServer::answerBrokenOff(const Route& route, bool bStall, httplib::Response& response)
{
    // The announced length is never reached: a failing response ends after half of the body, a stalling one
    // sends its headers and then nothing until the client gives up.
    response.status = route.status;
    const std::string body = route.body;
    // The announced length is the body plus 16, so it is never met. For an 11-byte body, 27 bytes
    // are announced and 5 are written.
    response.set_content_provider(body.size() + 16, "application/octet-stream",
                                  [this, body, bStall](size_t offset, size_t, httplib::DataSink& sink) {
                                      // Only the first call writes; returning false stops the
                                      // provider short of the announced length.
                                      if (offset != 0) {
                                          return false;
                                      }
                                      if (bStall) {
                                          // A stall writes nothing and ends after release or 5 s.
                                          waitReleased(5000);
                                          return false;
                                      }
                                      sink.write(body.data(), body.size() / 2);
                                      return false;
                                  });
}

void HttpServer::answerStalled(const Route& route, httplib::Response& response)
{
    // The handler thread itself blocks here, before any response exists; afterwards status 500 is
    // set.
    if (route.body.empty()) {
        // Nothing at all reaches the client, not even the status line.
        waitReleased(60000);
        response.status = 500;
        return;
    }
    response.status = 200;
    const std::string partial = route.body;
    // The announced length is twice the partial: for "abc" that is 6, with 3 sent.
    response.set_content_provider(partial.size() * 2, "application/octet-stream",
                                  [this, partial](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0) {
                                          sink.write(partial.data(), partial.size());
                                          // Returning true makes the provider run again at offset
                                          // partial.size(), where it waits.
                                          return true;
                                      }
                                      waitReleased(60000);
                                      return false;
                                  });
}

void HttpServer::answerHeld(const Route& route, httplib::Response& response)
{
    // A fixed length rather than chunks: the library's chunked writer is not safe for concurrent responses.
    // The rest of the body follows at once on release.
    response.status = route.status;
    response.set_content_provider(kHeldBodySize, "application/octet-stream",
                                  [this](size_t offset, size_t, httplib::DataSink& sink) {
                                      size_t nSent = offset;
                                      // The loop stops once 999 bytes are sent, so the final write
                                      // always carries at least one byte. If released after 3
                                      // bytes, the rest is 997. After release, waitReleased()
                                      // returns at once, so a later held response sends everything
                                      // in one write.
                                      while (nSent + 1 < kHeldBodySize && !waitReleased(200)) {
                                          // A failed write, such as when the client has gone, ends
                                          // the response.
                                          if (!sink.write("x", 1)) {
                                              return false;
                                          }
                                          ++nSent;
                                          // The counter is shared with heldBytes() on the test
                                          // thread, so it is updated under the lock.
                                          std::lock_guard<std::mutex> lock(m_mutex);
                                          ++m_nHeldBytes;
                                      }
                                      const std::string rest(kHeldBodySize - nSent, 'x');
                                      return sink.write(rest.data(), rest.size());
                                  });
}

} // namespace testsupport
