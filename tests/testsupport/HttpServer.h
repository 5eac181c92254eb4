#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Request;
class Response;
class Server;
} // namespace httplib

namespace testsupport {

// A real HTTP server in the test process on 127.0.0.1, on a port the kernel chooses, run by cpp-httplib on
// its own threads. Each path answers what the test set for it (404 with a small HTML page otherwise); every
// request is recorded. The fault switches make a path break off, stall or trickle. A server whose own
// misbehaviour must go below HTTP (resets, bytes beyond the length) is a raw-socket one of its own.
class HttpServer
{
public:
    // One request as it arrived.
    struct Request
    {
        std::string path;   // decoded path, without the query
        std::string target; // the request target exactly as sent, query included
        std::string v;      // the decoded query value v
        std::string cookie; // the Cookie header
        int remotePort = 0; // the client's port: requests over one connection share it
    };

    enum class Connections
    {
        KeepAlive,
        // One request per connection: a web engine keeps connections open, which would hold up the server's end.
        OneRequestEach,
    };

    explicit HttpServer(Connections connections = Connections::KeepAlive);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;

    // path answers status with body.
    void serve(const std::string& path, const std::string& body, int status = 200,
               const std::string& contentType = "text/plain");
    // Responses of path carry the header name: value as well.
    void addHeader(const std::string& path, const std::string& name, const std::string& value);
    // path answers 302 with a Location header naming location (a path or a whole address) and the body "moved".
    void redirect(const std::string& path, const std::string& location);

    // Fault switches.
    // The first count requests of path break off after half of the body.
    void failFirst(const std::string& path, int count);
    // The first count requests of path send their headers and then nothing until releaseHeld() or 5 s passed.
    void stallFirst(const std::string& path, int count);
    // path answers 200 and a length it never reaches: sends partial (when empty, nothing at all, not even the
    // headers) and then stays silent until releaseHeld() or the server's end.
    void stall(const std::string& path, const std::string& partial);
    // Requests of path send one byte "x" every 200 ms until releaseHeld(), then the rest of 1000 of them.
    void hold(const std::string& path);
    // Ends every stall and hold; the destructor does it too.
    void releaseHeld();
    // Bytes sent so far by held responses.
    int heldBytes() const;

    // What arrived.
    int hits(const std::string& path) const;
    int totalHits() const;
    std::vector<Request> requests() const;

private:
    struct Route
    {
        int status = 404;
        std::string body;
        std::string contentType;
        std::string location;
        std::vector<std::pair<std::string, std::string>> vecHeaders;
        int failFirst = 0;
        int stallFirst = 0;
        bool stall = false;
        bool held = false;
    };

    void answer(const httplib::Request& request, httplib::Response& response);
    // The route of a request, counting the request and spending one of its first failures or stalls.
    Route takeRoute(const httplib::Request& request, bool& bFail, bool& bStall);
    void answerBrokenOff(const Route& route, bool bStall, httplib::Response& response);
    void answerStalled(const Route& route, httplib::Response& response);
    void answerHeld(const Route& route, httplib::Response& response);
    // Waits up to ms, or until releaseHeld or the server's end; true when released.
    bool waitReleased(int ms);

    std::unique_ptr<httplib::Server> m_pServer;
    int m_nPort = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_condRelease;
    bool m_bReleased = false;
    int m_nHeldBytes = 0;
    std::map<std::string, Route> m_mapRoutes;
    std::map<std::string, int> m_mapHits;
    std::vector<Request> m_vecRequests;
};

} // namespace testsupport
