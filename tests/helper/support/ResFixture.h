#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>

#include <gtest/gtest.h>

#include "HttpServer.h"
#include "ResManager.h"
#include "ResOutputCapture.h"
#include "ResRecordingSocket.h"
#include "ResVersionDb.h"
#include "ServiceSwitches.h"
#include "TempDir.h"

namespace restest {

// A resource owner in a temporary working folder (so res/ and resdata.s3db are the test's own), with a
// real HTTP server to download from and a launcher whose presence the test switches. Debug lines are on
// and standard output is captured, so tests can read the service's log lines.
class ResFixture : public ::testing::Test
{
protected:
    ResFixture() : m_cwd(m_dir.path()), m_stdout(1)
    {
        g_bRunning = true;
        g_bDebug = true;
    }

    ~ResFixture() override
    {
        // Held transfers must end before the workers can be joined.
        m_server.releaseHeld();
        if (m_pManager) {
            m_pManager->stop();
            m_pManager.reset();
        }
        g_bDebug = false;
        g_bRunning = true;
    }

    // Creates resdata.s3db with the rows (unless bCreateStore is false) and starts the resource owner.
    ResManager& startManager(const VersionRows& rows = {}, bool bCreateStore = true)
    {
        if (bCreateStore) {
            createVersionStore("resdata.s3db", rows);
        }
        m_pManager = std::make_unique<ResManager>([this] { return m_nLauncherPid.load(); });
        m_pManager->start();
        return *m_pManager;
    }

    // Stops the resource owner and starts a new one on the same folder, as the next start of the service
    // would.
    void restartManager()
    {
        m_server.releaseHeld();
        m_pManager->stop();
        m_pManager = std::make_unique<ResManager>([this] { return m_nLauncherPid.load(); });
        m_pManager->start();
    }

    // The base address of a version on the test server; a resource name is appended to it directly.
    std::string base(const std::string& version) const { return m_server.base() + "/r/" + version + "/"; }
    // The server path that a download of name for version asks for.
    static std::string serverPath(const std::string& version, const std::string& name)
    {
        return "/r/" + version + "/" + name;
    }

    // A connection registered with the resource owner.
    ResRecordingSocket& connect(ResRecordingSocket& socket)
    {
        m_pManager->onSocketAccept(&socket);
        return socket;
    }

    // A three-field request for name of version, from the test server.
    void request(ResRecordingSocket& socket, const std::string& command, const std::string& name,
                 const std::string& version)
    {
        m_pManager->onRequest(&socket, command, name, base(version), version);
    }

    // What a new connection gets in one tick for a "getfile" of name for version (a cache hit's reply).
    std::string replyInOneTick(const std::string& name, const std::string& version)
    {
        ResRecordingSocket socket;
        connect(socket);
        request(socket, "getfile", name, version);
        m_pManager->poll();
        m_pManager->onSocketClose(&socket);
        return socket.bytes();
    }

    // Ticks until pred holds or 20 s passed.
    bool pollUntil(const std::function<bool()>& pred)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            m_pManager->poll();
            if (pred()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Ticks until the socket holds a whole reply (or 20 s passed) and returns its bytes.
    std::string awaitReply(const ResRecordingSocket& socket, std::size_t nExpectedBytes)
    {
        pollUntil([&] { return socket.bytes().size() >= nExpectedBytes; });
        return socket.bytes();
    }

    // Puts a file into the cache folder, creating its folders.
    static void cacheFile(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = std::filesystem::path("res") / name;
        std::filesystem::create_directories(path.parent_path());
        testsupport::writeFile(path.string(), content);
    }

    // Files other than folders under res/, as paths relative to it.
    static std::vector<std::string> cachedFiles()
    {
        std::vector<std::string> vecFiles;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator("res", ignored)) {
            if (!entry.is_directory()) {
                vecFiles.push_back(std::filesystem::relative(entry.path(), "res").string());
            }
        }
        return vecFiles;
    }

    testsupport::TempDir m_dir;
    // The workers resolve res/ against the working folder, so it stays switched for the whole test.
    testsupport::ScopedWorkingDir m_cwd;
    ResOutputCapture m_stdout;
    testsupport::HttpServer m_server;
    std::atomic<pid_t> m_nLauncherPid{4242};
    std::unique_ptr<ResManager> m_pManager;
};

} // namespace restest
