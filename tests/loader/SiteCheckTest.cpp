/*
 * Runs a SiteCheck against a local HTTP server and a temporary configuration database, then checks
 * what it fetches, what it writes into SiteUrls and UpdateInfo, and how it reports. SetUp writes
 * cfgdata.s3db with url_api pointing at the server and an installed version of 1.0.2. The server
 * offers 1.0.3 in update.ini, so a full check finds an update due for a.dll. Each test builds the
 * check, which starts working at once, and then either calls Wait or lets the destructor end it.
 * recordInto captures what onDone receives.
 */
#include "SiteCheck.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigDb.h"
#include "HttpServer.h"
#include "SiteUrls.h"
#include "TempDir.h"
#include "UpdateInfo.h"

namespace {

using loadertest::CreateConfigDb;
using testsupport::HttpServer;
using testsupport::ScopedWorkingDir;
using testsupport::TempDir;

class SiteCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateConfigDb(m_dir.file("cfgdata.s3db"), {{"info_op_platform", "p1"},
                                                    {"url_api", m_site.base() + "/api"},
                                                    {"url_mini", "http://site/mini"},
                                                    {"info_app_version", "1.0.2"}});
        // The platform file named after info_op_platform points url_update back at this same
        // server, so both downloads reach m_site.
        m_site.serve("/api/p1.ini", "[URL]\nurl_update=" + m_site.base() + "/upd\n");
        m_site.serve("/upd/update.ini", "[Version]\nversion=1.0.3\n[UpdateFiles]\n1=a.dll\n");
    }

    // What onDone was given, and on which thread.
    struct Done
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<SiteCheck::Result> results;
        std::thread::id thread;
    };
    // The callback holds a reference to done, so done must outlive the check. The lock keeps the
    // test's reads apart from the worker thread's writes.
    SiteCheck::DoneFn recordInto(Done& done)
    {
        return [&done](const SiteCheck::Result& result) {
            std::lock_guard<std::mutex> lock(done.mutex);
            done.results.push_back(result);
            done.thread = std::this_thread::get_id();
            done.changed.notify_all();
        };
    }

    TempDir m_dir;
    // Members are built in declaration order, so this one follows m_dir, whose path it needs.
    // Relative names such as cfgdata.s3db then resolve inside the temporary folder.
    ScopedWorkingDir m_cwd{m_dir.path()};
    HttpServer m_site;
    SiteUrls m_urls;
    UpdateInfo m_info;
};

TEST_F(SiteCheckTest, AsksForThePlatformFileAndThenUpdateIniOverOneConnectionOnAThreadOfItsOwn)
{
    Done done;
    SiteCheck check(m_urls, m_info, true, recordInto(done));
    const SiteCheck::Result result = check.Wait();

    EXPECT_TRUE(check.IsDone());
    EXPECT_TRUE(result.bSiteUrlsLoaded);
    EXPECT_TRUE(result.bUpdateDue);
    EXPECT_EQ(m_urls.updateUrl, m_site.base() + "/upd");
    EXPECT_EQ(m_urls.miniUrl, "http://site/mini");
    EXPECT_EQ(m_info.files, std::vector<std::string>{"a.dll"});
    const auto seen = m_site.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/api/p1.ini");
    EXPECT_EQ(seen[1].path, "/upd/update.ini");
    // Equal client ports mean the second request reused the first connection.
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "update.ini came over a second connection";
    // onDone ran once, with the result, off the waiting thread.
    std::lock_guard<std::mutex> lock(done.mutex);
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_TRUE(done.results[0].bUpdateDue);
    EXPECT_NE(done.thread, std::this_thread::get_id());
}

TEST_F(SiteCheckTest, ALauncherWithoutTheUpdateLockAsksNothing)
{
    // With false as the third argument both downloads are skipped, yet the page addresses still
    // come from the configuration.
    SiteCheck check(m_urls, m_info, false);
    const SiteCheck::Result result = check.Wait();

    EXPECT_TRUE(result.bSiteUrlsLoaded);
    EXPECT_FALSE(result.bUpdateDue);
    EXPECT_TRUE(m_urls.updateUrl.empty());
    EXPECT_EQ(m_urls.miniUrl, "http://site/mini");
    EXPECT_TRUE(m_site.requests().empty());
}

TEST_F(SiteCheckTest, EndingTheLauncherDuringASilentCheckAbortsItInsteadOfWaitingOutTheStall)
{
    m_site.stall("/api/p1.ini", "");
    Done done;
    const auto start = std::chrono::steady_clock::now();
    {
        // Leaving this block destroys the check while its first request is stalled. Destruction
        // must return quickly and still call onDone exactly once.
        SiteCheck check(m_urls, m_info, true, recordInto(done));
        // The request is out and the site keeps silent.
        while (m_site.requests().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // A transfer waits 30 s for a silent server before it gives up; the abort ends it long before that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, HttpFileTransfer::kDefaultStallTime / 2);
    std::lock_guard<std::mutex> lock(done.mutex);
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_FALSE(done.results[0].bUpdateDue);
    EXPECT_TRUE(m_urls.updateUrl.empty());
}

} // namespace
