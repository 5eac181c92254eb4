#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace loadertest {

// A web site on 127.0.0.1 with a port chosen by the kernel, run by cpp-httplib on its own threads. Every
// path answers what the test set for it (404 with an HTML page otherwise), and every request is recorded.
class LoopbackSite
{
public:
    struct Seen
    {
        std::string path;   // decoded path, without the query
        std::string target; // the request target exactly as sent, query included
        std::string v;      // the decoded query value v
    };

    LoopbackSite();
    ~LoopbackSite();
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;
    void serve(const std::string& path, int status, const std::string& body);
    // Answers path with 302, a Location header naming location and the body "moved".
    void redirect(const std::string& path, const std::string& location);
    // Answers path with status 200 and a length it never reaches: sends partial (possibly nothing, not even
    // the headers when empty) and then stays silent until the site is destroyed.
    void stall(const std::string& path, const std::string& partial);
    std::vector<Seen> requests() const;

private:
    struct Answer
    {
        int status = 404;
        std::string body;
        bool stall = false;
        std::string location;
    };

    void handle(const httplib::Request& req, httplib::Response& res);
    // Blocks a handler until the site is destroyed (or a minute passes).
    void waitForRelease();

    httplib::Server m_server;
    int m_nPort = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_bReleased = false;
    std::map<std::string, Answer> m_mapAnswers;
    std::vector<Seen> m_listSeen;
};

// A loopback port bound to a socket that never listens: connecting to it is refused at once.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string base() const;

private:
    int m_nSocket = -1;
    int m_nPort = 0;
};

} // namespace loadertest
