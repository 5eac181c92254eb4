/*
 * Exercises LoadSiteUrls, which reads page addresses from cfgdata.s3db and downloads the platform
 * file named by info_op_platform from below url_api. It takes the update address from that file's
 * [URL] section. Each test works in its own temporary working folder with a local HTTP server, and
 * the fixture builds the database from key/value rows. Parameterised suites cover every way the
 * platform download can fail and the contents of miniurl.ini. A first line in miniurl.ini replaces
 * the configured pages and skips the download.
 */
#include "SiteUrls.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigDb.h"
#include "FreePorts.h"
#include "HttpServer.h"
#include "TempDir.h"
#include "UpdateCheck.h"

namespace {

using loadertest::CreateConfigDb;
using testsupport::fileExists;
using testsupport::HttpServer;
using testsupport::RefusingPort;
using testsupport::ScopedWorkingDir;
using testsupport::TempDir;
using testsupport::writeFile;
using Rows = std::vector<std::pair<std::string, std::string>>;

// This stall limit is handed to LoadSiteUrls, which keeps the StalledServer case short.
constexpr std::chrono::seconds kStall{1};

class SiteUrlsTest : public ::testing::Test
{
protected:
    // A complete configuration whose platform file p1.ini lies below apiBase.
    static Rows configRows(const std::string& apiBase)
    {
        return {{"info_op_platform", "p1"},           {"url_api", apiBase},
                {"url_mini", "http://site/mini"},     {"url_game", "http://site/game"},
                {"url_charge", "http://site/charge"}, {"url_call", "http://site/call"},
                {"url_forum", "http://site/forum"}};
    }
    void createConfig(const Rows& rows) { CreateConfigDb(m_dir.file("cfgdata.s3db"), rows); }
    void expectPagesFromConfig() const
    {
        EXPECT_EQ(m_urls.miniUrl, "http://site/mini");
        EXPECT_EQ(m_urls.gameUrl, "http://site/game");
        EXPECT_EQ(m_urls.chargeUrl, "http://site/charge");
        EXPECT_EQ(m_urls.callUrl, "http://site/call");
        EXPECT_EQ(m_urls.forumUrl, "http://site/forum");
    }

    TempDir m_dir;
    ScopedWorkingDir m_cwd{m_dir.path()};
    HttpServer m_site;
    SiteUrls m_urls;
};

TEST_F(SiteUrlsTest, ReadsTheUpdateAddressFromThePlatformFile)
{
    createConfig(configRows(m_site.base() + "/api"));
    // The expected result shows that spaces around the address, the trailing ';' remark and the
    // CRLF line end are all stripped from the value.
    m_site.serve("/api/p1.ini", "[URL]\r\nurl_update = http://upd.example/u ; the update site\r\n");

    // Stamps are fixed-width digit strings, so plain text comparison orders them by time. before
    // and after therefore bracket the stamp that was sent.
    const std::string before = MakeTimeStamp();
    ASSERT_TRUE(LoadSiteUrls(m_urls, kStall));
    const std::string after = MakeTimeStamp();

    EXPECT_EQ(m_urls.updateUrl, "http://upd.example/u");
    expectPagesFromConfig();
    // The downloaded platform file is deleted once it has been read.
    EXPECT_FALSE(fileExists(m_dir.file("p1.ini")));

    // The stamp reaches the server with its trailing space, sent as %20 in the address.
    const auto seen = m_site.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/p1.ini");
    // 14 digits of local time and one trailing space.
    ASSERT_EQ(seen[0].v.size(), 15u);
    EXPECT_EQ(seen[0].v.back(), ' ');
    EXPECT_GE(seen[0].v, before);
    EXPECT_LE(seen[0].v, after);
    EXPECT_EQ(seen[0].target, "/api/p1.ini?v=" + seen[0].v.substr(0, 14) + "%20");
}

// Every way the platform file can fail leaves the update address empty, still reads the five pages and
// leaves no platform file behind.
struct PlatformCase
{
    const char* name;
    // Prepares the site and gives url_api.
    std::function<std::string(HttpServer&, const RefusingPort&)> setup;
};

void PrintTo(const PlatformCase& c, std::ostream* os)
{
    *os << c.name;
}

class SiteUrlsPlatformTest : public SiteUrlsTest, public ::testing::WithParamInterface<PlatformCase>
{
protected:
    RefusingPort m_refusing;
};

TEST_P(SiteUrlsPlatformTest, NoUpdateAddressButPagesRead)
{
    // setup must run before the database is written, because its return value becomes url_api.
    createConfig(configRows(GetParam().setup(m_site, m_refusing)));
    ASSERT_TRUE(LoadSiteUrls(m_urls, kStall));
    EXPECT_EQ(m_urls.updateUrl, "");
    expectPagesFromConfig();
    EXPECT_FALSE(fileExists(m_dir.file("p1.ini")));
}

const PlatformCase kPlatformCases[] = {
    {"NotFoundPage", [](HttpServer& site, const RefusingPort&) { return site.base() + "/api"; }},
    {"NoUrlSection",
     [](HttpServer& site, const RefusingPort&) {
         site.serve("/api/p1.ini", "[Other]\nurl_update=http://upd\n");
         return site.base() + "/api";
     }},
    {"SectionNameInOtherCase",
     [](HttpServer& site, const RefusingPort&) {
         // Section names match case-sensitively, so [url] does not count as [URL].
         site.serve("/api/p1.ini", "[url]\nurl_update=http://upd\n");
         return site.base() + "/api";
     }},
    {"NoUrlUpdateKey",
     [](HttpServer& site, const RefusingPort&) {
         site.serve("/api/p1.ini", "[URL]\nurl_other=http://upd\n");
         return site.base() + "/api";
     }},
    {"RefusedConnection", [](HttpServer&, const RefusingPort& port) { return port.base(); }},
    {"StalledServer",
     [](HttpServer& site, const RefusingPort&) {
         // The request is accepted but never answered, so the load depends on the kStall limit to
         // finish.
         site.stall("/api/p1.ini", "");
         return site.base() + "/api";
     }},
    {"AddressTooLong",
     [](HttpServer& site, const RefusingPort&) {
         site.serve("/api/p1.ini", "[URL]\nurl_update=http://upd\n");
         // A 240-character path segment makes the request address very long.
         return site.base() + "/" + std::string(240, 'a');
     }},
};

INSTANTIATE_TEST_SUITE_P(Platform, SiteUrlsPlatformTest, ::testing::ValuesIn(kPlatformCases),
                         [](const ::testing::TestParamInfo<PlatformCase>& info) { return info.param.name; });

TEST_F(SiteUrlsTest, MissingKeysGiveEmptyAddresses)
{
    // The rows for game, charge, call and forum are left out on purpose.
    createConfig({{"info_op_platform", "p1"}, {"url_api", m_site.base() + "/api"}, {"url_mini", "http://site/mini"}});
    m_site.serve("/api/p1.ini", "[URL]\nurl_update=http://upd\n");
    ASSERT_TRUE(LoadSiteUrls(m_urls, kStall));
    EXPECT_EQ(m_urls.updateUrl, "http://upd");
    EXPECT_EQ(m_urls.miniUrl, "http://site/mini");
    EXPECT_EQ(m_urls.gameUrl, "");
    EXPECT_EQ(m_urls.chargeUrl, "");
    EXPECT_EQ(m_urls.callUrl, "");
    EXPECT_EQ(m_urls.forumUrl, "");
}

TEST_F(SiteUrlsTest, WithoutConfigurationEverythingIsEmpty)
{
    // No cfgdata.s3db: the platform file is named ".ini" and the request address is no address at all.
    ASSERT_TRUE(LoadSiteUrls(m_urls, kStall));
    EXPECT_EQ(m_urls.updateUrl, "");
    EXPECT_EQ(m_urls.miniUrl, "");
    EXPECT_EQ(m_urls.forumUrl, "");
    EXPECT_FALSE(fileExists(m_dir.file(".ini")));
    // Reading a missing database does not create one.
    EXPECT_FALSE(fileExists(m_dir.file("cfgdata.s3db")));
    EXPECT_TRUE(m_site.requests().empty());
}

TEST_F(SiteUrlsTest, PlatformFileThatCannotBeCreatedFails)
{
    // The platform file is created in the working folder under the platform name, so a name inside
    // a missing folder cannot be created. No request is expected either, which shows the file is
    // opened before the download starts.
    createConfig({{"info_op_platform", "no-such-folder/p1"}, {"url_api", m_site.base() + "/api"}});
    EXPECT_FALSE(LoadSiteUrls(m_urls, kStall));
    EXPECT_TRUE(m_site.requests().empty());
}

struct MiniUrlCase
{
    const char* name;
    std::string content;
    const char* miniUrl; // nullptr: the file is ignored and the configuration is read
};

void PrintTo(const MiniUrlCase& c, std::ostream* os)
{
    *os << c.name;
}

class SiteUrlsMiniUrlTest : public SiteUrlsTest, public ::testing::WithParamInterface<MiniUrlCase>
{
};

TEST_P(SiteUrlsMiniUrlTest, FirstLineOverridesEverything)
{
    const MiniUrlCase& c = GetParam();
    createConfig(configRows(m_site.base() + "/api"));
    m_site.serve("/api/p1.ini", "[URL]\nurl_update=http://upd\n");
    // Written into the working folder, beside cfgdata.s3db.
    writeFile(m_dir.file("miniurl.ini"), c.content);

    ASSERT_TRUE(LoadSiteUrls(m_urls, kStall));

    EXPECT_TRUE(fileExists(m_dir.file("miniurl.ini")));
    // An empty miniurl.ini counts as absent, so the platform download and the configuration are
    // used as usual.
    if (c.miniUrl == nullptr) {
        EXPECT_EQ(m_site.requests().size(), 1u);
        EXPECT_EQ(m_urls.updateUrl, "http://upd");
        expectPagesFromConfig();
        return;
    }
    // The first line of the file becomes miniUrl. Nothing is downloaded, and every other page
    // becomes about:blank.
    EXPECT_EQ(m_urls.miniUrl, c.miniUrl);
    EXPECT_TRUE(m_site.requests().empty());
    EXPECT_EQ(m_urls.updateUrl, "");
    EXPECT_EQ(m_urls.gameUrl, "about:blank");
    EXPECT_EQ(m_urls.chargeUrl, "about:blank");
    EXPECT_EQ(m_urls.callUrl, "about:blank");
    EXPECT_EQ(m_urls.forumUrl, "about:blank");
}

const MiniUrlCase kMiniUrlCases[] = {
    {"OneLine", "http://mini.example/page\n", "http://mini.example/page"},
    {"WithoutLineFeed", "http://mini.example/page", "http://mini.example/page"},
    {"OnlyFirstLine", "http://first\nhttp://second\n", "http://first"},
    // Only the line feed goes: a carriage return stays part of the address.
    {"CrLf", "http://mini.example/page\r\n", "http://mini.example/page\r"},
    {"Empty", "", nullptr},
};

INSTANTIATE_TEST_SUITE_P(MiniUrl, SiteUrlsMiniUrlTest, ::testing::ValuesIn(kMiniUrlCases),
                         [](const ::testing::TestParamInfo<MiniUrlCase>& info) { return info.param.name; });

TEST_F(SiteUrlsTest, ProcessWideInstanceIsFilled)
{
    writeFile(m_dir.file("miniurl.ini"), "http://mini.example/\n");
    // The overload without arguments fills the process-wide SiteUrls::Instance().
    ASSERT_TRUE(LoadSiteUrls());
    EXPECT_EQ(SiteUrls::Instance().miniUrl, "http://mini.example/");
    // Reset so the filled instance does not leak into later tests.
    SiteUrls::Instance() = SiteUrls();
}

} // namespace
