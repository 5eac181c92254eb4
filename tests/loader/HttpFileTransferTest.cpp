#include "HttpFileTransfer.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "FreePorts.h"
#include "HttpServer.h"
#include "TempDir.h"
#include "util/UniqueResource.h"

namespace {

using testsupport::HttpServer;
using testsupport::readFile;
using testsupport::RefusingPort;
using testsupport::TempDir;
using testsupport::writeFile;

class HttpFileTransferTest : public ::testing::Test
{
protected:
    // Downloads url into the file "out" and closes it; the file's content is then in body().
    bool download(HttpFileTransfer& transfer, const std::string& url)
    {
        UniqueFile file(std::fopen(m_dir.file("out").c_str(), "wb"));
        EXPECT_TRUE(file);
        return transfer.Download(url, file.get());
    }
    std::string body() const { return readFile(m_dir.file("out")); }

    TempDir m_dir;
    HttpServer m_site;
};

TEST_F(HttpFileTransferTest, WritesTheBodyAndKeepsTheStatus)
{
    m_site.serve("/a.bin", std::string("first\0second", 12));
    HttpFileTransfer transfer;
    ASSERT_TRUE(transfer.IsValid());
    ASSERT_TRUE(download(transfer, m_site.base() + "/a.bin"));
    EXPECT_EQ(body(), std::string("first\0second", 12));
    EXPECT_EQ(transfer.GetResponseCode(), 200);

    // An error status is not a failed transfer: the error page is saved and the status tells it apart.
    // The same transfer serves one download after the other.
    ASSERT_TRUE(download(transfer, m_site.base() + "/missing"));
    EXPECT_NE(body().find("Not Found"), std::string::npos);
    EXPECT_EQ(transfer.GetResponseCode(), 404);
}

TEST_F(HttpFileTransferTest, RedirectIsNotFollowed)
{
    m_site.serve("/target", "target body");
    HttpFileTransfer transfer;
    m_site.redirect("/moved", m_site.base() + "/target");
    ASSERT_TRUE(download(transfer, m_site.base() + "/moved"));
    EXPECT_EQ(transfer.GetResponseCode(), 302);
    EXPECT_EQ(body(), "moved");
    for (const auto& seen : m_site.requests()) {
        EXPECT_NE(seen.path, "/target");
    }
}

TEST_F(HttpFileTransferTest, AddressOfMoreThan255CharactersIsRefusedUnsent)
{
    m_site.serve("/a", "ok");
    HttpFileTransfer transfer;
    const std::string prefix = m_site.base() + "/a?p=";
    const std::string longest = prefix + std::string(HttpFileTransfer::kMaxUrlLength - prefix.size(), 'x');
    ASSERT_EQ(longest.size(), 255u);
    EXPECT_TRUE(download(transfer, longest));
    EXPECT_EQ(body(), "ok");
    EXPECT_FALSE(download(transfer, longest + "x"));
    EXPECT_EQ(m_site.requests().size(), 1u);
    EXPECT_EQ(transfer.GetResponseCode(), 0);
}

TEST_F(HttpFileTransferTest, OnlyHttpAndHttpsAreSpoken)
{
    const std::string local = m_dir.file("local.txt");
    writeFile(local, "local file content");
    HttpFileTransfer transfer;
    EXPECT_FALSE(download(transfer, "file://" + local));
    EXPECT_EQ(body(), "");
    const std::string host = m_site.base().substr(std::string("http://").size());
    EXPECT_FALSE(download(transfer, "ftp://" + host + "/a"));
    EXPECT_FALSE(download(transfer, "gopher://" + host + "/a"));
}

TEST_F(HttpFileTransferTest, RefusedConnectionFails)
{
    RefusingPort port;
    HttpFileTransfer transfer;
    EXPECT_FALSE(download(transfer, port.base() + "/a"));
}

TEST_F(HttpFileTransferTest, ShortWriteFails)
{
    m_site.serve("/a", "some body");
    const std::string path = m_dir.file("readonly");
    writeFile(path, "");
    // A stream opened for reading takes no bytes.
    UniqueFile file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file);
    HttpFileTransfer transfer;
    EXPECT_FALSE(transfer.Download(m_site.base() + "/a", file.get()));
}

TEST_F(HttpFileTransferTest, ReportsProgressUpToTheTotal)
{
    const std::string content(100000, 'p');
    m_site.serve("/big", content);
    HttpFileTransfer transfer;
    std::int64_t lastTotal = -1;
    std::int64_t lastReceived = -1;
    bool decreasing = false;
    transfer.SetProgress([&](std::int64_t total, std::int64_t received) {
        decreasing = decreasing || received < lastReceived;
        lastTotal = total;
        lastReceived = received;
    });
    ASSERT_TRUE(download(transfer, m_site.base() + "/big"));
    EXPECT_FALSE(decreasing);
    EXPECT_EQ(lastTotal, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(lastReceived, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(body().size(), content.size());
}

// A server that goes silent, before its answer or in the middle of the body, is given up after the
// stall time instead of holding the caller forever.
struct StallCase
{
    const char* name;
    std::string partial;
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

class HttpFileTransferStallTest : public HttpFileTransferTest, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(HttpFileTransferStallTest, SilentServerIsAbandoned)
{
    m_site.stall("/slow", GetParam().partial);
    HttpFileTransfer transfer(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(download(transfer, m_site.base() + "/slow"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // It waited the stall time, and it did give up: the upper bound is a hang guard far beyond that
    // second, which load cannot reach.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_EQ(body(), GetParam().partial);
}

const StallCase kStallCases[] = {
    {"BeforeTheAnswer", ""},
    {"InTheBody", "first half"},
};

INSTANTIATE_TEST_SUITE_P(Stalls, HttpFileTransferStallTest, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

} // namespace
