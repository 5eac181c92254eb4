// A web server that misbehaves while quorrel's workers download a newer copy of a cached resource:
// connections reset or closed in the middle of the body, a pause longer than the stall limit, a slow but
// steady body, more bytes than the announced Content-Length. A transfer that breaks is retried up to
// five more times; whatever happens, the reply is the whole new file or the unavailable marker, the
// cache holds the old or the new copy and never a part of one, and the version record matches the copy.

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FaultHttpServer.h"
#include "ResFixture.h"

using faulttest::FaultHttpServer;
using Answer = faulttest::FaultHttpServer::Answer;
using restest::markerBytes;
using restest::readVersionRows;
using restest::replyBytes;
using restest::ResRecordingSocket;
using restest::VersionRows;
using testing::ElementsAre;

namespace {

const std::string kOld = "the old copy of a.swf";
const std::string kNew = "the new copy of a.swf, a little longer than the old one";

struct HttpCase
{
    const char* label;
    std::vector<Answer> answers; // the server's answer to each request in turn, the last one repeated
    bool bServed;                // the new copy arrives
    int nHits;
    int nPauseMs = 0; // the silence of PauseMidBody
};

void PrintTo(const HttpCase& c, std::ostream* os)
{
    *os << c.label;
}

class HttpFaultTest : public restest::ResFixture, public testing::WithParamInterface<HttpCase>
{
protected:
    FaultHttpServer m_faultServer;
};

TEST_P(HttpFaultTest, RepliesWithTheWholeFileOrTheMarkerAndNeverKeepsAPart)
{
    const HttpCase& c = GetParam();
    cacheFile("a.swf", kOld);
    startManager({{"res/a.swf", "v1"}});
    const std::string path = "/r/v2/a.swf";
    m_faultServer.serve(path, kNew, c.answers, c.nPauseMs);

    ResRecordingSocket socket;
    connect(socket);
    m_pManager->onRequest(&socket, "getfile", "a.swf", m_faultServer.base() + "/r/v2/", "v2");
    const std::string expected = c.bServed ? replyBytes("a.swf", kNew) : markerBytes("a.swf");
    EXPECT_EQ(awaitReply(socket, expected.size()), expected);
    EXPECT_EQ(m_faultServer.hits(path), c.nHits);

    EXPECT_THAT(cachedFiles(), ElementsAre("a.swf")) << "a partial or temporary file was left";
    EXPECT_EQ(testsupport::readFile("res/a.swf"), c.bServed ? kNew : kOld);
    EXPECT_EQ(readVersionRows("resdata.s3db"), (VersionRows{{"res/a.swf", c.bServed ? "v2" : "v1"}}));
}

const HttpCase kHttpCases[] = {
    {"ResetMidBodyOnce", {Answer::ResetMidBody, Answer::Whole}, true, 2},
    {"ResetMidBodyEveryTime", {Answer::ResetMidBody}, false, 6},
    {"ClosedMidBodyFiveTimes",
     {Answer::CloseMidBody, Answer::CloseMidBody, Answer::CloseMidBody, Answer::CloseMidBody, Answer::CloseMidBody,
      Answer::Whole},
     true,
     6},
    // The stall limit (less than 1 byte/s for 1 s) is measured by libcurl on its average speed over the
    // last five seconds: after a quick start a silence ends the transfer only after six to seven seconds,
    // so a short pause passes and a long one is a broken transfer, retried. The long pause never ends by
    // itself within the test; the server drops it when the test is over.
    {"ShortPauseMidBody", {Answer::PauseMidBody}, true, 1, 2500},
    {"PauseLongerThanTheStallWindow", {Answer::PauseMidBody, Answer::Whole}, true, 2, 60000},
    {"SlowButSteadyBody", {Answer::Trickle}, true, 1},
    // The body ends where its Content-Length says; what follows belongs to no response and is dropped.
    {"MoreBytesThanContentLength", {Answer::ExtraBytes}, true, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, HttpFaultTest, testing::ValuesIn(kHttpCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
