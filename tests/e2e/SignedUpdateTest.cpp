// An installation that carries the operator's public key, and a site whose signed update was tampered
// with or published wrongly. Every time the launcher comes up with the installed version, no installed
// file changed, nothing half-installed and, unless the damage can only show in a file's bytes, not one
// update file fetched; its log says why in one line.

#include <filesystem>
#include <functional>

#include "DesktopWindows.h"
#include "SystemFixture.h"
#include "UpdateDownloadDigest.h"

namespace e2e {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

class SignedUpdateTest;

struct Tampering
{
    const char* name;
    // Changes the published site; gets the test to reach its files and keys.
    std::function<void(SignedUpdateTest&, SiteFolder&)> change;
    // The reason the launcher's log gives, after "refused before any download: "; empty when the update is
    // refused only once a file has been fetched and found changed.
    std::string reason;
};

void PrintTo(const Tampering& tampering, std::ostream* os)
{
    *os << tampering.name;
}

class SignedUpdateTest : public SystemFixture, public ::testing::WithParamInterface<Tampering>
{
public:
    // The operator's key file of this name.
    std::string keyFile(const std::string& name) { return m_temp.file(name); }
    using SystemFixture::makeReleaseKey;
};

TEST_P(SignedUpdateTest, RefusedUpdateLeavesTheInstalledVersionRunning)
{
    const Tampering& tampering = GetParam();
    writeFile(m_install.file("notice.txt"), "notice of 1.0.0\n");
    const std::string newLauncher = readFile(m_install.file("loader")) + "\nbuild 1.0.1\n";
    startSite();
    m_install.setUpdateKey(makeReleaseKey("release.key"));
    m_siteFolder.publishRelease(m_install.releaseTool(), "1.0.1",
                                {{"loader", newLauncher}, {"notice.txt", "notice of 1.0.1\n"}}, keyFile("release.key"));
    tampering.change(*this, m_siteFolder);
    const auto filesBefore = m_install.programFiles();

    const pid_t launcher = startLauncher();
    ASSERT_TRUE(desktop::waitShown(kMainTitle, kWindowTimeoutMs)) << "no main window after the refused update";
    EXPECT_FALSE(desktop::isShown(kUpdateTitle));
    expectInstalledVersionRuns(launcher, filesBefore);
    EXPECT_EQ(m_site->requested("/update/update.ini?"), 1);
    EXPECT_EQ(m_site->requested("/update/update.ini.sig?"), 1);

    const std::string log = readFile(m_install.file("log/loader.log"));
    if (!tampering.reason.empty()) {
        EXPECT_EQ(m_site->requested("/update/1.0.1/"), 0) << m_site->log();
        EXPECT_NE(log.find("[update] update to 1.0.1 refused before any download: " + tampering.reason),
                  std::string::npos)
            << log;
    } else {
        // Only the bytes show the change: the first file is fetched, found wrong and thrown away.
        EXPECT_GE(m_site->requested("/update/1.0.1/"), 1);
        EXPECT_EQ(log.find("refused before any download"), std::string::npos) << log;
    }
}

void ChangeUpdateIni(SignedUpdateTest&, SiteFolder& site)
{
    // Another launcher under the digest the signed file gave: the file and update.ini changed together.
    const std::string ini = readFile(site.file("update/update.ini"));
    const std::string evil = "#!/bin/sh\necho evil\n";
    writeFile(site.file("update/1.0.1/loader"), evil);
    const std::string::size_type at = ini.find("loader=") + 7;
    writeFile(site.file("update/update.ini"),
              ini.substr(0, at) + UpdateDownloadSha256(site.file("update/1.0.1/loader")) + ini.substr(at + 64));
}

void ChangeFile(SignedUpdateTest&, SiteFolder& site)
{
    writeFile(site.file("update/1.0.1/loader"), "#!/bin/sh\necho evil\n");
}

void SignWithAnotherKey(SignedUpdateTest& test, SiteFolder& site)
{
    test.makeReleaseKey("other.key");
    site.resign(test.keyFile("other.key"));
}

void RemoveSignature(SignedUpdateTest&, SiteFolder& site)
{
    std::filesystem::remove(site.file("update/update.ini.sig"));
}

void ListFileWithoutDigest(SignedUpdateTest& test, SiteFolder& site)
{
    // Signed as it stands with the right key: only the missing digest is wrong.
    const std::string ini = readFile(site.file("update/update.ini"));
    const std::string::size_type from = ini.find("notice.txt=");
    writeFile(site.file("update/update.ini"), ini.substr(0, from) + ini.substr(ini.find('\n', from) + 1));
    site.resign(test.keyFile("release.key"));
}

void SignatureNotBase64(SignedUpdateTest&, SiteFolder& site)
{
    writeFile(site.file("update/update.ini.sig"), "signed by the operator, trust me\n");
}

const Tampering kTamperings[] = {
    {"UpdateIniChangedAfterSigning", ChangeUpdateIni, "the signature does not match update.ini and info_update_key"},
    {"SignedWithAnotherKey", SignWithAnotherKey, "the signature does not match update.ini and info_update_key"},
    {"NoSignatureFile", RemoveSignature, "no update.ini.sig beside update.ini"},
    {"ListedFileWithoutDigest", ListFileWithoutDigest, "a listed file has no [Sha256] digest"},
    {"SignatureNotBase64", SignatureNotBase64, "update.ini.sig is not one line of base64"},
    {"FileChangedAfterPublishing", ChangeFile, ""},
};

INSTANTIATE_TEST_SUITE_P(Tamperings, SignedUpdateTest, ::testing::ValuesIn(kTamperings),
                         [](const ::testing::TestParamInfo<Tampering>& info) { return info.param.name; });

} // namespace
} // namespace e2e
