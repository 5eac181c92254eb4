#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace restest {

// A real HTTP server in the test process on 127.0.0.1, on a port the kernel chooses. Each path answers
// as configured; every request is counted by its path.
class ResHttpServer
{
public:
    ResHttpServer();
    ~ResHttpServer();
    ResHttpServer(const ResHttpServer&) = delete;
    ResHttpServer& operator=(const ResHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;

    // path answers status with body.
    void serve(const std::string& path, const std::string& body, int status = 200);
    // path answers a redirect to location (a path or a whole address).
    void redirect(const std::string& path, const std::string& location);
    // The first count requests of path break off after half of the body.
    void failFirst(const std::string& path, int count);
    // The first count requests of path send their headers and then nothing until released or 5 s passed.
    void stallFirst(const std::string& path, int count);
    // Requests of path send one byte "x" every 200 ms until releaseHeld(), then the rest of 1000 of them.
    void hold(const std::string& path);
    void releaseHeld();
    // Bytes sent so far by held responses.
    int heldBytes() const;

    int hits(const std::string& path) const;
    int totalHits() const;

private:
    struct Route
    {
        int status = 404;
        std::string body;
        std::string location;
        int failFirst = 0;
        int stallFirst = 0;
        bool held = false;
    };

    void answer(const std::string& path, void* response);
    // Waits up to ms, or until releaseHeld or shutdown; true when released.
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
};

} // namespace restest
