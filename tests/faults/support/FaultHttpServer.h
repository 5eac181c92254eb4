#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace faulttest {

// An HTTP server on 127.0.0.1 (a port the kernel chooses) written on plain sockets, so that it can
// misbehave the way a real server or network does: a connection reset in the middle of a body, a body
// cut short, a pause, a slow trickle, more bytes than the Content-Length it announced. Every response
// says "Connection: close". Each connection is served on a thread of its own; all of them end, and are
// joined, on destruction.
class FaultHttpServer
{
public:
    enum class Answer
    {
        Whole,        // headers and the whole body
        ResetMidBody, // half of the body, then a TCP reset
        CloseMidBody, // half of the body, then an orderly close
        PauseMidBody, // half of the body, a silence (see serve), then the rest
        Trickle,      // the body one byte every 50 ms
        ExtraBytes,   // the body followed by bytes beyond the announced Content-Length
    };

    FaultHttpServer();
    ~FaultHttpServer();
    FaultHttpServer(const FaultHttpServer&) = delete;
    FaultHttpServer& operator=(const FaultHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;
    // Request n (counted from 0) of path is answered as answers[min(n, last)], always with status 200.
    // PauseMidBody keeps silent for nPauseMs.
    void serve(const std::string& path, const std::string& body, std::vector<Answer> answers, int nPauseMs = 0);
    int hits(const std::string& path) const;

    // The bytes sent after the body by ExtraBytes.
    static const std::string kExtraBytes;

private:
    struct Route
    {
        std::string body;
        std::vector<Answer> answers;
        int nPauseMs = 0;
        int hits = 0;
    };

    void acceptLoop();
    void serveConnection(int fd);
    // Waits ms or until the server stops; false when it stopped.
    bool pause(int ms);

    int m_listenFd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStopping{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_condStop;
    std::map<std::string, Route> m_mapRoutes;
    std::vector<std::thread> m_vecConnections;
};

} // namespace faulttest
