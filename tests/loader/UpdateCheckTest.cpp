/*
 * Tests the update check. MakeTimeStamp and MakeRequestUrl build the time-stamped request address.
 * CheckForUpdate downloads update.ini from SiteUrls::updateUrl into the working folder, while
 * ParseUpdateIni reads an update.ini already there. Both compare the offered version with the
 * installed one and fill UpdateInfo. FinishUpdate clears that state and, when asked, records the
 * new version in the configuration. Each fixture test gets a temporary working folder, a local
 * HTTP server whose /upd path is the update address, and a database holding the installed version.
 */
#include "UpdateCheck.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigDb.h"
#include "FreePorts.h"
#include "HttpServer.h"
#include "SiteUrls.h"
#include "TempDir.h"
#include "UpdateInfo.h"

namespace {

using loadertest::CreateConfigDb;
using loadertest::ReadConfigText;
using testsupport::fileExists;
using testsupport::HttpServer;
using testsupport::RefusingPort;
using testsupport::ScopedWorkingDir;
using testsupport::TempDir;
using testsupport::writeFile;
using Rows = std::vector<std::pair<std::string, std::string>>;
using Files = std::vector<std::string>;

constexpr std::chrono::seconds kStall{1};
// A well-formed digest: 64 lower-case hexadecimal digits.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(MakeTimeStampTest, FourteenDigitsOfLocalTimeAndASpace)
{
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from zero, so month 2 prints as 03 in the stamp.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    // -1 lets mktime decide on daylight saving, so the stamp gives back the same wall-clock
    // fields.
    local.tm_isdst = -1;
    EXPECT_EQ(MakeTimeStamp(std::mktime(&local)), "20240305070809 ");
    EXPECT_EQ(MakeTimeStamp().size(), 15u);
}

TEST(MakeRequestUrlTest, StampTravelsEncoded)
{
    // The file name is joined to the base with a slash, and the stamp's trailing space is sent as
    // %20.
    EXPECT_EQ(MakeRequestUrl("http://a/b", "update.ini", "20240305070809 "),
              "http://a/b/update.ini?v=20240305070809%20");
}

class UpdateCheckTest : public ::testing::Test
{
protected:
    // Every test starts with the update address on this test's server, and some cases override it.
    void SetUp() override { m_urls.updateUrl = m_site.base() + "/upd"; }
    void installVersion(const std::string& version) { createConfig({{"info_app_version", version}}); }
    void createConfig(const Rows& rows) { CreateConfigDb(m_dir.file("cfgdata.s3db"), rows); }
    std::string installedVersion() const { return ReadConfigText(m_dir.file("cfgdata.s3db"), "info_app_version"); }
    void writeUpdateIni(const std::string& content) const { writeFile(m_dir.file("update.ini"), content); }
    bool updateIniExists() const { return fileExists(m_dir.file("update.ini")); }

    TempDir m_dir;
    ScopedWorkingDir m_cwd{m_dir.path()};
    HttpServer m_site;
    SiteUrls m_urls;
    UpdateInfo m_info;
};

TEST_F(UpdateCheckTest, ListsFilesInKeyOrderWithAddressesAndDigests)
{
    installVersion("1.0.2");
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    // Keys 2, 1 and 10 come out as 1, 10, 2, so entries follow the key text rather than the
    // number: a.dll, res/b.swf, c.dll. The upper-case digest is stored in lower case, and a digest
    // for an unlisted name is dropped.
    m_site.serve("/upd/update.ini", "[Version]\nversion = 1.0.3\n[UpdateFiles]\n2=c.dll\n1=a.dll\n10=res/b.swf\n"
                                    "[Sha256]\na.dll=" +
                                        upper + "\nother.dll=" + kDigest + "\n");

    const std::string before = MakeTimeStamp();
    ASSERT_TRUE(CheckForUpdate(m_urls, m_info, kStall));
    const std::string after = MakeTimeStamp();

    // update.ini is deleted once it has been parsed.
    EXPECT_FALSE(updateIniExists());
    EXPECT_EQ(m_info.version, "1.0.3");
    EXPECT_EQ(m_info.files, (Files{"a.dll", "res/b.swf", "c.dll"}));
    ASSERT_EQ(m_info.GetFileCount(), 3);
    EXPECT_EQ(m_info.GetFileName(1), "res/b.swf");
    // A file address is updateUrl, then the version, then the listed name, joined with slashes.
    EXPECT_EQ(m_info.GetFileUrl(0), m_site.base() + "/upd/1.0.3/a.dll");
    EXPECT_EQ(m_info.GetFileUrl(1), m_site.base() + "/upd/1.0.3/res/b.swf");
    // Indices outside 0 to count minus 1 give empty strings instead of failing.
    EXPECT_EQ(m_info.GetFileName(3), "");
    EXPECT_EQ(m_info.GetFileUrl(3), "");
    EXPECT_EQ(m_info.GetFileName(-1), "");
    EXPECT_EQ(m_info.GetFileUrl(-1), "");
    EXPECT_EQ(m_info.GetFileDigest("a.dll"), kDigest);
    EXPECT_EQ(m_info.GetFileDigest("c.dll"), "");
    EXPECT_EQ(m_info.GetFileDigest("other.dll"), "");

    const auto seen = m_site.requests();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].v.size(), 15u);
    EXPECT_EQ(seen[0].v.back(), ' ');
    EXPECT_GE(seen[0].v, before);
    EXPECT_LE(seen[0].v, after);
    EXPECT_EQ(seen[0].target, "/upd/update.ini?v=" + seen[0].v.substr(0, 14) + "%20");
}

// The ways the check fails before or during the download: no update, and no update.ini left.
struct CheckFailureCase
{
    const char* name;
    // Prepares the server and may change or clear the update address.
    std::function<void(HttpServer&, const RefusingPort&, SiteUrls&)> setup;
};

void PrintTo(const CheckFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateCheckFailureTest : public UpdateCheckTest, public ::testing::WithParamInterface<CheckFailureCase>
{
protected:
    RefusingPort m_refusing;
};

TEST_P(UpdateCheckFailureTest, NoUpdateAndNoFileLeft)
{
    installVersion("1.0.2");
    GetParam().setup(m_site, m_refusing, m_urls);
    EXPECT_FALSE(CheckForUpdate(m_urls, m_info, kStall));
    EXPECT_FALSE(updateIniExists());
    // A failed check leaves no files listed.
    EXPECT_EQ(m_info.GetFileCount(), 0);
}

const std::string kGoodIni = "[Version]\nversion=1.0.3\n[UpdateFiles]\n1=a.dll\n";

// NoVersionKey shows that key names match case-sensitively. StalledInTheBody hands the good file
// to stall, so the check fails even though that content would parse.
const CheckFailureCase kCheckFailureCases[] = {
    {"NoUpdateAddress", [](HttpServer&, const RefusingPort&, SiteUrls& urls) { urls.updateUrl.clear(); }},
    {"NotFoundPage", [](HttpServer&, const RefusingPort&, SiteUrls&) {}},
    {"NoVersionSection", [](HttpServer& site, const RefusingPort&,
                            SiteUrls&) { site.serve("/upd/update.ini", "[UpdateFiles]\n1=a.dll\n"); }},
    {"NoVersionKey", [](HttpServer& site, const RefusingPort&,
                        SiteUrls&) { site.serve("/upd/update.ini", "[Version]\nVersion=1.0.3\n"); }},
    {"RefusedConnection",
     [](HttpServer&, const RefusingPort& port, SiteUrls& urls) { urls.updateUrl = port.base() + "/upd"; }},
    {"StalledInTheBody",
     [](HttpServer& site, const RefusingPort&, SiteUrls&) { site.stall("/upd/update.ini", kGoodIni); }},
    {"AddressTooLong",
     [](HttpServer& site, const RefusingPort&, SiteUrls& urls) {
         // The file is served at the long path itself, so this case is about the length of the
         // address, not a missing page.
         urls.updateUrl = site.base() + "/" + std::string(240, 'u');
         site.serve("/" + std::string(240, 'u') + "/update.ini", kGoodIni);
     }},
};

INSTANTIATE_TEST_SUITE_P(Failures, UpdateCheckFailureTest, ::testing::ValuesIn(kCheckFailureCases),
                         [](const ::testing::TestParamInfo<CheckFailureCase>& info) { return info.param.name; });

TEST_F(UpdateCheckTest, UpdateIniThatCannotBeCreatedFails)
{
    installVersion("1.0.2");
    m_site.serve("/upd/update.ini", kGoodIni);
    // A folder with the file's name stops update.ini from being created. No request is expected,
    // so the file is opened before the download begins.
    std::filesystem::create_directory(m_dir.file("update.ini"));
    EXPECT_FALSE(CheckForUpdate(m_urls, m_info, kStall));
    EXPECT_TRUE(m_site.requests().empty());
}

// The server's version against the installed one: numbers compared one by one, major first.
struct VersionCase
{
    const char* name;
    std::string server;
    const char* installed; // nullptr: no info_app_version row
    bool due;
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateVersionTest : public UpdateCheckTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(UpdateVersionTest, UpdateOnlyWhenTheServerIsNewer)
{
    const VersionCase& c = GetParam();
    if (c.installed != nullptr) {
        installVersion(c.installed);
    } else {
        // Some row is written so that the database exists but has no info_app_version.
        createConfig({{"url_api", "http://site/api"}});
    }
    // ParseUpdateIni reads this file directly, with no server involved.
    writeUpdateIni("[Version]\nversion=" + c.server + "\n[UpdateFiles]\n01=loader\n");

    EXPECT_EQ(ParseUpdateIni(m_urls, m_info), c.due);
    EXPECT_FALSE(updateIniExists());
    // The version text is kept as written, even when no update follows.
    EXPECT_EQ(m_info.version, c.server);
    if (c.due) {
        EXPECT_EQ(m_info.files, Files{"loader"});
        EXPECT_EQ(m_info.GetFileUrl(0), m_urls.updateUrl + "/" + c.server + "/loader");
    } else {
        EXPECT_EQ(m_info.GetFileCount(), 0);
    }
}

// Versions are compared piece by piece as numbers once empty pieces are dropped. A leading
// non-digit reads as 0 and trailing letters are ignored. Every case where either side does not end
// with three pieces, or where the installed version is missing or empty, expects no update. In
// NumbersNotTexts, 10 beats 9 even though "10" sorts before "9" as text.
const VersionCase kVersionCases[] = {
    {"PatchHigher", "1.0.3", "1.0.2", true},
    {"Equal", "1.0.3", "1.0.3", false},
    {"MinorLower", "1.0.9", "1.1.0", false},
    {"MajorHigher", "2.0.0", "1.9.9", true},
    {"NumbersNotTexts", "1.0.10", "1.0.9", true},
    {"ServerTwoPieces", "1.0", "0.0.1", false},
    {"ServerFourPieces", "1.0.3.1", "1.0.2", false},
    {"LeadingLetterCountsAsZero", "v1.0.3", "0.9.9", false},
    {"TrailingLetterIgnored", "1.0.3a", "1.0.2", true},
    {"EmptyPiecesDropped", "1..0.3", "1.0.2", true},
    {"WrittenWithZeros", "1.0.03", "1.0.2", true},
    {"InstalledMissing", "1.0.3", nullptr, false},
    {"InstalledEmpty", "1.0.3", "", false},
    {"InstalledTwoPieces", "1.0.3", "1.0", false},
};

INSTANTIATE_TEST_SUITE_P(Versions, UpdateVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// update.ini comes from the network: one name leaving the folder or one malformed digest refuses the
// whole update.
struct RefusalCase
{
    const char* name;
    std::string files;
    std::string digests;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateRefusalTest : public UpdateCheckTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(UpdateRefusalTest, WholeUpdateRefused)
{
    installVersion("1.0.2");
    writeUpdateIni("[Version]\nversion=1.0.3\n[UpdateFiles]\n" + GetParam().files + "[Sha256]\n" + GetParam().digests);
    EXPECT_FALSE(ParseUpdateIni(m_urls, m_info));
    EXPECT_FALSE(updateIniExists());
    EXPECT_EQ(m_info.GetFileCount(), 0);
    // Refusal also leaves the address and digest maps empty, not only the file list.
    EXPECT_TRUE(m_info.fileUrls.empty());
    EXPECT_TRUE(m_info.fileDigests.empty());
}

// Refused are names that climb out with '..' (after either kind of slash), names starting at the
// root or a drive letter, and empty names. So is any digest that is not exactly 64 hexadecimal
// digits.
const RefusalCase kRefusalCases[] = {
    {"ParentFolder", "01=a.dll\n02=../b.dll\n", ""},
    {"ParentInside", "01=res/../../b.dll\n", ""},
    {"BackslashParent", "01=..\\b.dll\n", ""},
    {"Absolute", "01=/usr/bin/b\n", ""},
    {"DriveLetter", "01=C:\\b.dll\n", ""},
    {"EmptyName", "01=\n", ""},
    {"ShortDigest", "01=a.dll\n", "a.dll=0123abc\n"},
    {"LongDigest", "01=a.dll\n", "a.dll=" + kDigest + "0\n"},
    {"NotHexDigest", "01=a.dll\n", "a.dll=" + std::string(64, 'g') + "\n"},
    {"EmptyDigest", "01=a.dll\n", "a.dll=\n"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, UpdateRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(UpdateCheckTest, UpdateWithoutFilesIsStillAnUpdate)
{
    installVersion("1.0.2");
    writeUpdateIni("[Version]\nversion=1.0.3\n");
    // A newer version with no [UpdateFiles] section still counts as due.
    EXPECT_TRUE(ParseUpdateIni(m_urls, m_info));
    EXPECT_EQ(m_info.GetFileCount(), 0);
}

TEST_F(UpdateCheckTest, NameListedTwiceKeepsOneAddress)
{
    installVersion("1.0.2");
    writeUpdateIni("[Version]\nversion=1.0.3\n[UpdateFiles]\na=x.dll\nb=x.dll\n");
    ASSERT_TRUE(ParseUpdateIni(m_urls, m_info));
    EXPECT_EQ(m_info.files, (Files{"x.dll", "x.dll"}));
    // files keeps both entries, while fileUrls holds one address per name. Index 1 therefore still
    // resolves through the shared name.
    EXPECT_EQ(m_info.fileUrls.size(), 1u);
    EXPECT_EQ(m_info.GetFileUrl(1), m_urls.updateUrl + "/1.0.3/x.dll");
}

TEST_F(UpdateCheckTest, FinishUpdateRecordsTheVersionOnlyWhenAsked)
{
    installVersion("1.0.2");
    writeUpdateIni("[Version]\nversion=1.2.10\n[UpdateFiles]\n1=a.dll\n");
    ASSERT_TRUE(ParseUpdateIni(m_urls, m_info));

    // A stale update.ini is written again to show that FinishUpdate deletes it.
    writeUpdateIni("left over");
    // false clears the lists and leaves the installed version alone. m_info.version survives the
    // call, which lets the next call record it.
    FinishUpdate(m_info, false);
    EXPECT_EQ(m_info.GetFileCount(), 0);
    EXPECT_TRUE(m_info.fileUrls.empty());
    EXPECT_FALSE(updateIniExists());
    EXPECT_EQ(installedVersion(), "1.0.2");

    // true writes the parsed version into info_app_version.
    FinishUpdate(m_info, true);
    EXPECT_EQ(installedVersion(), "1.2.10");
}

TEST_F(UpdateCheckTest, ProcessWideInstancesCarryTheUpdate)
{
    installVersion("1.0.2");
    m_site.serve("/upd/update.ini", kGoodIni);
    SiteUrls::Instance().updateUrl = m_urls.updateUrl;
    // The overloads without arguments work on SiteUrls::Instance() and UpdateInfo::Instance().
    ASSERT_TRUE(CheckForUpdate());
    EXPECT_EQ(UpdateInfo::Instance().GetFileUrl(0), m_urls.updateUrl + "/1.0.3/a.dll");
    FinishUpdate(true);
    EXPECT_EQ(UpdateInfo::Instance().GetFileCount(), 0);
    EXPECT_EQ(installedVersion(), "1.0.3");
    // Both instances are reset so that later tests start empty.
    SiteUrls::Instance() = SiteUrls();
    UpdateInfo::Instance() = UpdateInfo();
}

} // namespace
