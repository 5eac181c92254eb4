#include <string>
#include <sys/stat.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProcessCapture.h"
#include "TempDir.h"
#include "UpdateDownloadDigest.h"
#include "UpdateSignature.h"

using generaltest::ChildResult;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each test has its own folder and runs the built tool in it as a child process.
class ZanthoraReleaseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const ChildResult made = tool({"keygen", "release.key"});
        ASSERT_EQ(made.status, 0) << made.err;
        m_strPublicKey = made.out.substr(0, made.out.find('\n'));
        ::mkdir(m_dir.file("build").c_str(), 0755);
        writeFile(m_dir.file("build/loader"), "launcher 1.0.1");
        writeFile(m_dir.file("build/libgeneral.so"), "library 1.0.1");
    }

    ChildResult tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), testsupport::stageDir() + "/zanthora-release");
        return generaltest::runProgram(args, m_dir.path());
    }
    ChildResult publish(const std::string& version, std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"publish", "--version",   version, "--from",     "build",
                                         "--key",   "release.key", "--out", "site/update"};
        args.insert(args.end(), more.begin(), more.end());
        return tool(args);
    }
    ChildResult verify(const std::string& publicKey)
    {
        return tool({"verify", "--public-key", publicKey, "--dir", "site/update"});
    }
    // Neither stream of any run may carry a byte of the private key's PEM body.
    void expectNoPrivateKeyIn(const ChildResult& run)
    {
        const std::string pem = readFile(m_dir.file("release.key"));
        const std::string body = pem.substr(pem.find('\n') + 1, 40);
        EXPECT_THAT(run.out, testing::Not(HasSubstr(body)));
        EXPECT_THAT(run.err, testing::Not(HasSubstr(body)));
    }

    testsupport::TempDir m_dir;
    std::string m_strPublicKey;
};

TEST_F(ZanthoraReleaseTest, KeygenWritesAnOwnerOnlyKeyAndNeverOverwritesIt)
{
    std::string key;
    EXPECT_TRUE(DecodeUpdatePublicKey(m_strPublicKey, key)) << m_strPublicKey;
    struct stat info;
    ASSERT_EQ(::stat(m_dir.file("release.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_THAT(readFile(m_dir.file("release.key")), HasSubstr("-----BEGIN PRIVATE KEY-----"));

    const std::string before = readFile(m_dir.file("release.key"));
    const ChildResult again = tool({"keygen", "release.key"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("never overwritten"));
    EXPECT_EQ(readFile(m_dir.file("release.key")), before);
    // A link in the key's place is not followed either.
    ASSERT_EQ(::symlink("elsewhere.key", m_dir.file("link.key").c_str()), 0);
    EXPECT_EQ(tool({"keygen", "link.key"}).status, 1);
    EXPECT_FALSE(fileExists(m_dir.file("elsewhere.key")));

    const ChildResult shown = tool({"public-key", "release.key"});
    EXPECT_EQ(shown.out, m_strPublicKey + "\n");
    expectNoPrivateKeyIn(shown);
}

TEST_F(ZanthoraReleaseTest, PublishWritesTheVersionFolderAndASignedUpdateIniThatVerifies)
{
    const ChildResult published = publish("1.0.1");
    ASSERT_EQ(published.status, 0) << published.err;
    expectNoPrivateKeyIn(published);

    EXPECT_EQ(readFile(m_dir.file("site/update/1.0.1/loader")), "launcher 1.0.1");
    EXPECT_EQ(readFile(m_dir.file("site/update/1.0.1/libgeneral.so")), "library 1.0.1");
    // Names in byte order, keys of one width, a digest for each.
    EXPECT_EQ(readFile(m_dir.file("site/update/update.ini")),
              "[Version]\nversion=1.0.1\n\n[UpdateFiles]\n01=libgeneral.so\n02=loader\n\n[Sha256]\n"
              "libgeneral.so=" +
                  UpdateDownloadSha256(m_dir.file("build/libgeneral.so")) +
                  "\nloader=" + UpdateDownloadSha256(m_dir.file("build/loader")) + "\n");
    const std::string signature = readFile(m_dir.file("site/update/update.ini.sig"));
    EXPECT_EQ(signature.find('\n'), signature.size() - 1);
    std::string publicKey;
    ASSERT_TRUE(DecodeUpdatePublicKey(m_strPublicKey, publicKey));
    EXPECT_EQ(VerifyUpdateSignature(publicKey, readFile(m_dir.file("site/update/update.ini")), signature),
              SignatureCheck::Valid);

    const ChildResult verified = verify(m_strPublicKey);
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out, "update.ini of 1.0.1: signature valid, 2 file(s) match\n");
}

// verify fails on every kind of damage, and says what.
struct VerifyCase
{
    const char* name;
    const char* change; // applied to the published site
    const char* message;
};

void PrintTo(const VerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZanthoraReleaseVerifyTest : public ZanthoraReleaseTest, public testing::WithParamInterface<VerifyCase>
{
};

TEST_P(ZanthoraReleaseVerifyTest, ExitsNonZeroAndSaysWhy)
{
    ASSERT_EQ(publish("1.0.1").status, 0);
    const std::string change = GetParam().change;
    const std::string ini = m_dir.file("site/update/update.ini");
    if (change == "ini") {
        writeFile(ini, readFile(ini) + "\n");
    } else if (change == "file") {
        writeFile(m_dir.file("site/update/1.0.1/loader"), "launcher 6.6.6");
    } else if (change == "missing") {
        ::unlink(m_dir.file("site/update/1.0.1/loader").c_str());
    } else if (change == "nosig") {
        ::unlink((ini + ".sig").c_str());
    }
    std::string key = m_strPublicKey;
    if (change == "otherkey") {
        key = tool({"keygen", "other.key"}).out;
        key.pop_back();
    }
    const ChildResult run = verify(key);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Damage, ZanthoraReleaseVerifyTest,
                         testing::Values(VerifyCase{"UpdateIniChanged", "ini", "signature does not match"},
                                         VerifyCase{"FileChanged", "file",
                                                    "loader: its content does not match its digest"},
                                         VerifyCase{"FileMissing", "missing", "loader: missing from"},
                                         VerifyCase{"NoSignature", "nosig", "no site/update/update.ini.sig"},
                                         VerifyCase{"AnotherKey", "otherkey", "signature does not match"}),
                         [](const testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

// What publish refuses leaves the update folder as it was: no version folder, no update.ini.
struct PublishRefusal
{
    const char* name;
    const char* file; // an extra file in the build folder, or ""
    const char* version;
    int status;
    const char* message;
};

void PrintTo(const PublishRefusal& c, std::ostream* os)
{
    *os << c.name;
}

class ZanthoraReleaseRefusalTest : public ZanthoraReleaseTest, public testing::WithParamInterface<PublishRefusal>
{
};

TEST_P(ZanthoraReleaseRefusalTest, NothingIsPublished)
{
    const PublishRefusal& c = GetParam();
    if (*c.file != '\0') {
        writeFile(m_dir.file(std::string("build/") + c.file), "x");
    }
    const ChildResult run = publish(c.version);
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_FALSE(fileExists(m_dir.file("site/update/update.ini")));
    EXPECT_FALSE(fileExists(m_dir.file("site/update/update.ini.sig")));
    EXPECT_FALSE(fileExists(m_dir.file(std::string("site/update/") + c.version)));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ZanthoraReleaseRefusalTest,
    testing::Values(PublishRefusal{"NameWithABlank", "read me.txt", "1.0.1", 1,
                                   "would refuse these names (a blank, ';', '=', a drive letter or '..'): read me.txt"},
                    PublishRefusal{"NameWithASemicolon", "a;b", "1.0.1", 1, "a;b"},
                    PublishRefusal{"NameWithAnEqualsSign", "a=b", "1.0.1", 1, "a=b"},
                    PublishRefusal{"DriveLetterName", "C:x", "1.0.1", 1, "C:x"},
                    PublishRefusal{"BackslashParentName", "..\\x", "1.0.1", 1, "..\\x"},
                    PublishRefusal{"VersionOfTwoNumbers", "", "1.1", 2, "--version needs three numbers"},
                    PublishRefusal{"VersionThatLeavesTheFolder", "", "../1.0.1", 2, "--version needs"}),
    [](const testing::TestParamInfo<PublishRefusal>& info) { return info.param.name; });

TEST_F(ZanthoraReleaseTest, APublishedVersionIsNeverChanged)
{
    ASSERT_EQ(publish("1.0.1").status, 0);
    const std::string ini = readFile(m_dir.file("site/update/update.ini"));
    writeFile(m_dir.file("build/loader"), "launcher 1.0.1 rebuilt");
    const ChildResult again = publish("1.0.1");
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("never changed"));
    EXPECT_EQ(readFile(m_dir.file("site/update/1.0.1/loader")), "launcher 1.0.1");
    EXPECT_EQ(readFile(m_dir.file("site/update/update.ini")), ini);

    ASSERT_EQ(publish("1.0.2").status, 0);
    EXPECT_EQ(verify(m_strPublicKey).status, 0);
    EXPECT_EQ(readFile(m_dir.file("site/update/1.0.1/loader")), "launcher 1.0.1");
}

TEST_F(ZanthoraReleaseTest, NextKeyIsNamedInTheUpdateSignedWithTheOldKey)
{
    const std::string nextKey = tool({"keygen", "next.key"}).out;
    const ChildResult published = publish("1.0.1", {"--next-key", "next.key"});
    ASSERT_EQ(published.status, 0) << published.err;
    EXPECT_THAT(readFile(m_dir.file("site/update/update.ini")), HasSubstr("\n[UpdateKey]\nkey=" + nextKey));
    EXPECT_EQ(verify(m_strPublicKey).status, 0);
    EXPECT_EQ(verify(nextKey.substr(0, nextKey.size() - 1)).status, 1);

    const ChildResult itself = publish("1.0.2", {"--next-key", "release.key"});
    EXPECT_EQ(itself.status, 1);
    EXPECT_THAT(itself.err, HasSubstr("signing key itself"));
}

TEST_F(ZanthoraReleaseTest, CommandLineMistakesExitWithTwo)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"sign"},
             {"keygen"},
             {"publish", "--version", "1.0.1", "--from", "build", "--out", "site/update"},
             {"publish", "--version", "1.0.1", "--from", "build", "--key", "release.key", "--out"},
             {"verify", "--public-key", "AAAA", "--dir", "site/update"}}) {
        const ChildResult run = tool(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_THAT(run.err, HasSubstr("Usage: zanthora-release"));
    }
    const ChildResult help = tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("publish --version X.Y.Z"));
    EXPECT_THAT(tool({"--version"}).out, testing::StartsWith("zanthora-release "));
}

} // namespace
