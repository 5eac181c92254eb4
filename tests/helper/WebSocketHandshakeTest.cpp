/*
 * Checks WebSocketHandshake against a DoorOrigins that admits one page and one further origin.
 * acceptKey is checked on its own; answer() is checked for three outcomes on raw request bytes:
 * accepted, incomplete, or refused. An accepted answer carries the 101 response and how many bytes
 * the request took. A refused answer carries the status line, a closing response, a reason and
 * whether the origin caused it. The refusal rows are kGood with one detail edited by replaced(),
 * so each row differs from an accepted request in one place only.
 */
#include "WebSocketHandshake.h"

#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DoorOrigins.h"
#include "WebSocketFrames.h"

using testing::HasSubstr;
using testing::StartsWith;
using Outcome = WebSocketHandshake::Outcome;

namespace {

const DoorOrigins kOrigins({"http://127.0.0.1:8480/mini.html"}, "https://cdn.example");

// Replaces only the first occurrence of strFrom. strFrom must occur in strText, since
// std::string::replace throws std::out_of_range when given the npos from a failed find.
std::string replaced(std::string strText, const std::string& strFrom, const std::string& strTo)
{
    strText.replace(strText.find(strFrom), strFrom.size(), strTo);
    return strText;
}

TEST(WebSocketHandshakeTest, AcceptKeyIsTheExampleOfTheProtocol)
{
    // The sample key and its accept value come from the support header, so this pins acceptKey to
    // that fixed pair.
    EXPECT_EQ(WebSocketHandshake::acceptKey(testsupport::kSampleKey), testsupport::kSampleAccept);
}

TEST(WebSocketHandshakeTest, RequestOfAnAdmittedPageIsAnsweredWith101)
{
    const std::string strRequest = testsupport::upgradeRequest("http://127.0.0.1:8480");
    // Two further bytes follow the request, so the answer must stop counting at the blank line
    // rather than at the end of the input.
    const WebSocketHandshake::Answer answer = WebSocketHandshake::answer(strRequest + "\x82\x80", kOrigins);

    ASSERT_EQ(answer.outcome, Outcome::kAccepted);
    EXPECT_EQ(answer.strResponse, std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                              "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                                      testsupport::kSampleAccept + "\r\n\r\n");
    // What follows the blank line is the first frame, not part of the request.
    EXPECT_EQ(answer.nConsumed, strRequest.size());

    // Until the blank line has come, nothing is decided.
    EXPECT_EQ(WebSocketHandshake::answer(strRequest.substr(0, strRequest.size() - 1), kOrigins).outcome,
              Outcome::kIncomplete);
}

// One row of the refusal table: the request, the status line expected after "HTTP/1.1 ", and
// whether the refusal is blamed on the origin.
struct RefusalCase
{
    const char* szName;
    std::string strRequest;
    const char* szStatus;
    bool bForbiddenOrigin;
};

// Makes gtest print a failing row by its name only, rather than as raw bytes of the struct.
void PrintTo(const RefusalCase& row, std::ostream* pStream)
{
    *pStream << row.szName;
}

class WebSocketRefusalTest : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(WebSocketRefusalTest, RequestIsRefusedWithItsStatus)
{
    const RefusalCase& row = GetParam();
    const WebSocketHandshake::Answer answer = WebSocketHandshake::answer(row.strRequest, kOrigins);

    ASSERT_EQ(answer.outcome, Outcome::kRefused);
    EXPECT_THAT(answer.strResponse, StartsWith(std::string("HTTP/1.1 ") + row.szStatus + "\r\n"));
    EXPECT_THAT(answer.strResponse, HasSubstr("Connection: close\r\n"));
    // Only the four origin rows expect the flag; a refusal for the method, version, key, header
    // syntax or size must leave it false.
    EXPECT_EQ(answer.bForbiddenOrigin, row.bForbiddenOrigin);
    EXPECT_FALSE(answer.strReason.empty());
}

// The accepted request that the Post, OldVersion, ShortKey and HeaderWithoutColon rows edit.
const std::string kGood = testsupport::upgradeRequest("http://127.0.0.1:8480");

// Test names come from szName, so each name must be unique and made only of letters, digits and
// underscores. The TooLarge row has no blank line, so answer() must refuse an oversized request
// before it ends rather than report it incomplete.
INSTANTIATE_TEST_SUITE_P(
    Requests, WebSocketRefusalTest,
    testing::Values(
        RefusalCase{"OtherSite", testsupport::upgradeRequest("http://evil.example"), "403 Forbidden", true},
        RefusalCase{"OtherPortOfTheSite", testsupport::upgradeRequest("http://127.0.0.1:9999"), "403 Forbidden", true},
        RefusalCase{"NoOrigin", testsupport::upgradeRequest(""), "403 Forbidden", true},
        RefusalCase{"NullOrigin", testsupport::upgradeRequest("null"), "403 Forbidden", true},
        RefusalCase{"Post", replaced(kGood, "GET ", "POST "), "400 Bad Request", false},
        RefusalCase{"PlainHttp", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1:8480\r\n\r\n",
                    "400 Bad Request", false},
        RefusalCase{"OldVersion", replaced(kGood, "Version: 13", "Version: 8"), "426 Upgrade Required", false},
        RefusalCase{"ShortKey", replaced(kGood, testsupport::kSampleKey, "abc=="), "400 Bad Request", false},
        RefusalCase{"HeaderWithoutColon", replaced(kGood, "Host: 127.0.0.1", "Host 127.0.0.1"), "400 Bad Request",
                    false},
        RefusalCase{"TooLarge", "GET / HTTP/1.1\r\nX: " + std::string(WebSocketHandshake::kMaxRequestBytes, 'a'),
                    "431 Request Header Fields Too Large", false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.szName); });

TEST(WebSocketHandshakeTest, HeaderNamesAndTokensIgnoreCase)
{
    // Header names, the Upgrade token and the Connection list (now without a space after the
    // comma) change case; the request must still be accepted.
    std::string strRequest = replaced(kGood, "Upgrade: websocket", "UPGRADE: WebSocket");
    strRequest = replaced(strRequest, "Connection: keep-alive, Upgrade", "connection: keep-alive,upgrade");
    // The scheme of the origin is upper case, so origins are compared without regard to case as
    // well.
    strRequest = replaced(strRequest, "Origin: http://127.0.0.1:8480", "origin: HTTP://127.0.0.1:8480");
    EXPECT_EQ(WebSocketHandshake::answer(strRequest, kOrigins).outcome, Outcome::kAccepted);
    // The second constructor argument of kOrigins is admitted directly as an origin.
    EXPECT_EQ(WebSocketHandshake::answer(testsupport::upgradeRequest("https://cdn.example"), kOrigins).outcome,
              Outcome::kAccepted);
}

} // namespace
