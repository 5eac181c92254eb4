// The update check of an installation that carries a public key: only an update.ini signed with that key,
// with a digest for every listed file, is an update; anything else is refused before a file is fetched.

#include <cerrno> // program_invocation_short_name
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigDb.h"
#include "HttpServer.h"
#include "SigningKey.h"
#include "SiteUrls.h"
#include "TempDir.h"
#include "UpdateCheck.h"
#include "UpdateInfo.h"
#include "UpdateSignature.h"

namespace {

using loadertest::CreateConfigDb;
using loadertest::ReadConfigText;
using testsupport::fileExists;
using testsupport::HttpServer;
using testsupport::ScopedWorkingDir;
using testsupport::TempDir;
using Files = std::vector<std::string>;

constexpr std::chrono::seconds kStall{1};
const std::string kDigestA = std::string(64, 'a');
const std::string kDigestB = std::string(64, 'b');
const std::string kIni = "[Version]\nversion=1.0.3\n[UpdateFiles]\n01=a.dll\n02=b.dll\n[Sha256]\na.dll=" + kDigestA +
                         "\nb.dll=" + kDigestB + "\n";

class SignedUpdateCheckTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(zrel::SigningKey::Generate(m_key, error)) << error;
        m_urls.updateUrl = m_site.base() + "/upd";
    }
    void install(const std::string& keyText)
    {
        CreateConfigDb(m_dir.file("cfgdata.s3db"), {{"info_app_version", "1.0.2"}, {"info_update_key", keyText}});
    }
    std::string signatureOf(const std::string& ini, const zrel::SigningKey& key) const
    {
        return EncodeBase64(key.Sign(ini)) + "\n";
    }
    // Serves update.ini and, unless signature is null, update.ini.sig.
    void serve(const std::string& ini, const std::string* signature)
    {
        m_site.serve("/upd/update.ini", ini);
        if (signature != nullptr) {
            m_site.serve("/upd/update.ini.sig", *signature);
        }
    }
    // The launcher's log (log/<program>.log in the working folder of the first line), where the update
    // check writes its lines; each test runs in a process of its own, so the file is this test's.
    std::string logText() const
    {
        const std::string file = m_dir.file("log/" + std::string(program_invocation_short_name) + ".log");
        return testsupport::fileExists(file) ? testsupport::readFile(file) : std::string();
    }
    std::vector<std::string> requestedPaths() const
    {
        std::vector<std::string> paths;
        for (const HttpServer::Request& seen : m_site.requests()) {
            paths.push_back(seen.path);
        }
        return paths;
    }

    TempDir m_dir;
    ScopedWorkingDir m_cwd{m_dir.path()};
    HttpServer m_site;
    SiteUrls m_urls;
    UpdateInfo m_info;
    zrel::SigningKey m_key;
};

TEST_F(SignedUpdateCheckTest, SignedUpdateIsAcceptedAndItsSignatureFetchedBesideIt)
{
    install(m_key.PublicKeyBase64());
    const std::string signature = signatureOf(kIni, m_key);
    serve(kIni, &signature);

    ASSERT_TRUE(CheckForUpdate(m_urls, m_info, kStall));
    EXPECT_EQ(m_info.files, (Files{"a.dll", "b.dll"}));
    EXPECT_EQ(m_info.GetFileDigest("b.dll"), kDigestB);
    EXPECT_EQ(m_info.nextUpdateKey, "");
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/upd/update.ini", "/upd/update.ini.sig"}));
    EXPECT_EQ(m_site.requests()[1].v.size(), 15u);
    EXPECT_FALSE(fileExists(m_dir.file("update.ini")));
    EXPECT_FALSE(fileExists(m_dir.file("update.ini.sig")));
}

// Each way a signed installation refuses an update: no files to fetch, no file left, nothing recorded.
enum class Signature
{
    ByTheKey,
    ByAnotherKey,
    Missing,
    NotBase64,
};

struct RefusedCase
{
    const char* name;
    std::string signedIni; // the bytes the signature is made over
    std::string servedIni; // the bytes the site serves as update.ini
    Signature signature;
    bool installedKeyBroken;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignedUpdateRefusedTest : public SignedUpdateCheckTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(SignedUpdateRefusedTest, NoUpdateAndNothingLeft)
{
    const RefusedCase& c = GetParam();
    zrel::SigningKey other;
    std::string error;
    ASSERT_TRUE(zrel::SigningKey::Generate(other, error));
    install(c.installedKeyBroken ? "not-a-key" : m_key.PublicKeyBase64());
    std::string signature = "not base64 at all\n";
    if (c.signature == Signature::ByTheKey || c.signature == Signature::ByAnotherKey) {
        signature = signatureOf(c.signedIni, c.signature == Signature::ByTheKey ? m_key : other);
    }
    serve(c.servedIni, c.signature == Signature::Missing ? nullptr : &signature);

    {
        EXPECT_FALSE(CheckForUpdate(m_urls, m_info, kStall));
        // One line in the log, saying why.
        const std::string text = logText();
        const std::string line = "[update] update to 1.0.3 refused before any download: ";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find(line), text.rfind("[update]")) << text;
    }
    EXPECT_EQ(m_info.GetFileCount(), 0);
    EXPECT_TRUE(m_info.fileUrls.empty());
    EXPECT_EQ(m_info.nextUpdateKey, "");
    EXPECT_FALSE(fileExists(m_dir.file("update.ini")));
    EXPECT_FALSE(fileExists(m_dir.file("update.ini.sig")));
    EXPECT_EQ(ReadConfigText(m_dir.file("cfgdata.s3db"), "info_app_version"), "1.0.2");
}

const std::string kChangedIni =
    kIni.substr(0, kIni.find("a.dll=a")) + "a.dll=" + std::string(64, 'c') + kIni.substr(kIni.find("a.dll=a") + 6 + 64);
const std::string kIniWithoutDigest = kIni + "[UpdateFiles]\n01=a.dll\n02=b.dll\n03=c.dll\n";
const std::string kIniWithBadNextKey = kIni + "[UpdateKey]\nkey=AAAA\n";

const RefusedCase kRefusedCases[] = {
    {"UpdateIniChangedAfterSigning", kIni, kChangedIni, Signature::ByTheKey, false},
    {"SignedByAnotherKey", kIni, kIni, Signature::ByAnotherKey, false},
    {"NoSignatureFile", kIni, kIni, Signature::Missing, false},
    {"SignatureNotBase64", kIni, kIni, Signature::NotBase64, false},
    {"ListedFileWithoutDigest", kIniWithoutDigest, kIniWithoutDigest, Signature::ByTheKey, false},
    {"NextKeyNotAKey", kIniWithBadNextKey, kIniWithBadNextKey, Signature::ByTheKey, false},
    // A key that is not one refuses every update rather than letting updates in unchecked.
    {"InstalledKeyNotAKey", kIni, kIni, Signature::ByTheKey, true},
};

INSTANTIATE_TEST_SUITE_P(Refusals, SignedUpdateRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(SignedUpdateCheckTest, WithoutAKeyNoSignatureIsFetchedOrNeeded)
{
    install("");
    serve(kIni + "[UpdateFiles]\n01=a.dll\n02=b.dll\n03=c.dll\n", nullptr);
    ASSERT_TRUE(CheckForUpdate(m_urls, m_info, kStall));
    EXPECT_NE(logText().find("[update] updates are not signed: info_update_key is empty"), std::string::npos)
        << logText();
    EXPECT_EQ(m_info.GetFileDigest("c.dll"), "");
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/upd/update.ini"});
}

TEST_F(SignedUpdateCheckTest, LeftOverSignatureIsNeverTaken)
{
    install(m_key.PublicKeyBase64());
    testsupport::writeFile(m_dir.file("update.ini.sig"), signatureOf(kIni, m_key));
    serve(kIni, nullptr);
    EXPECT_FALSE(CheckForUpdate(m_urls, m_info, kStall));
}

// The key an update hands on is recorded with the version, never before, and never without it.
TEST_F(SignedUpdateCheckTest, NextKeyIsRecordedWithTheVersion)
{
    zrel::SigningKey next;
    std::string error;
    ASSERT_TRUE(zrel::SigningKey::Generate(next, error));
    install(m_key.PublicKeyBase64());
    const std::string ini = kIni + "[UpdateKey]\nkey=" + next.PublicKeyBase64() + "\n";
    const std::string signature = signatureOf(ini, m_key);
    serve(ini, &signature);

    ASSERT_TRUE(CheckForUpdate(m_urls, m_info, kStall));
    EXPECT_EQ(m_info.nextUpdateKey, next.PublicKeyBase64());
    UpdateInfo failed = m_info;
    FinishUpdate(failed, false);
    EXPECT_EQ(ReadConfigText(m_dir.file("cfgdata.s3db"), "info_update_key"), m_key.PublicKeyBase64());

    FinishUpdate(m_info, true);
    EXPECT_EQ(ReadConfigText(m_dir.file("cfgdata.s3db"), "info_update_key"), next.PublicKeyBase64());
    EXPECT_EQ(ReadConfigText(m_dir.file("cfgdata.s3db"), "info_app_version"), "1.0.3");
    EXPECT_EQ(m_info.nextUpdateKey, "");
}

// Signing reaches installations made unsigned through an update that hands on the key.
TEST_F(SignedUpdateCheckTest, UnsignedInstallationTakesTheKeyAnUpdateHandsOn)
{
    install("");
    serve(kIni + "[UpdateKey]\nkey=" + m_key.PublicKeyBase64() + "\n", nullptr);
    ASSERT_TRUE(CheckForUpdate(m_urls, m_info, kStall));
    FinishUpdate(m_info, true);
    EXPECT_EQ(ReadConfigText(m_dir.file("cfgdata.s3db"), "info_update_key"), m_key.PublicKeyBase64());
    EXPECT_EQ(ReadConfigText(m_dir.file("cfgdata.s3db"), "info_app_version"), "1.0.3");
}

// An unsigned installation whose cfgdata.s3db has no row for the key records the version (else it would
// download the update at every start) and stays unsigned.
TEST_F(SignedUpdateCheckTest, InstallationWithoutAKeyRowStaysUnsignedAndRecordsTheVersion)
{
    const std::string database = m_dir.file("cfgdata.s3db");
    CreateConfigDb(database, {{"info_app_version", "1.0.2"}});
    m_info.version = "1.0.3";
    m_info.nextUpdateKey = m_key.PublicKeyBase64();
    FinishUpdate(m_info, true);
    EXPECT_EQ(ReadConfigText(database, "info_app_version"), "1.0.3");
    EXPECT_EQ(ReadConfigText(database, "info_update_key"), "<no row>");
}

} // namespace
