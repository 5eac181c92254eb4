/*
 * Tests the load-failure helpers. ClassifyLoadFailure maps a single integer, either a negative
 * engine code or an HTTP status, to a LoadFailureKind. DescribeLoadFailure turns a kind and a code
 * into a title and detail shown to the player. IsRetryable decides from the address alone whether
 * a failed load may be offered again.
 */
#include "LoadFailure.h"

#include <set>

#include <gtest/gtest.h>

namespace {

// One table row: the raw code given to the classifier and the kind it must return.
struct CodeCase
{
    int code;
    LoadFailureKind kind;
};

// Zero, the deliberate stop -3 and success or not-modified statuses all count as no failure.
// Several engine codes fold into one kind, and any code not listed falls to Other.
TEST(LoadFailureTest, ClassifiesTheEnginesCodesAndHttpStatuses)
{
    const CodeCase cases[] = {
        {0, LoadFailureKind::None},
        {-3, LoadFailureKind::None}, // stopped on purpose
        {200, LoadFailureKind::None},
        {304, LoadFailureKind::None},
        {-102, LoadFailureKind::Refused},
        {-104, LoadFailureKind::Refused},
        {-109, LoadFailureKind::Refused},
        {-101, LoadFailureKind::Interrupted},
        {-324, LoadFailureKind::Interrupted},
        {-105, LoadFailureKind::NoSuchHost},
        {-137, LoadFailureKind::NoSuchHost},
        {-802, LoadFailureKind::NoSuchHost},
        {-106, LoadFailureKind::Offline},
        {-7, LoadFailureKind::TimedOut},
        {-118, LoadFailureKind::TimedOut},
        {-107, LoadFailureKind::SecureChannel},
        {-113, LoadFailureKind::SecureChannel},
        {-200, LoadFailureKind::Certificate},
        {-202, LoadFailureKind::Certificate},
        {-299, LoadFailureKind::Certificate},
        {-130, LoadFailureKind::Proxy},
        {404, LoadFailureKind::NotFound},
        {410, LoadFailureKind::NotFound},
        {401, LoadFailureKind::Forbidden},
        {403, LoadFailureKind::Forbidden},
        {500, LoadFailureKind::ServerError},
        {503, LoadFailureKind::ServerError},
        {400, LoadFailureKind::HttpError},
        {429, LoadFailureKind::HttpError},
        {-6, LoadFailureKind::Other},
        {-501, LoadFailureKind::Other},
    };
    for (const CodeCase& c : cases) {
        // Streaming the code names the failing row, since one test covers every case.
        EXPECT_EQ(ClassifyLoadFailure(c.code), c.kind) << c.code;
    }
}

// Every kind is described with the same status, 503, so distinct titles must come from the kind
// and not from the number.
TEST(LoadFailureTest, EveryFailureHasItsOwnChineseTitleAndTheHttpStatusIsNamed)
{
    const LoadFailureKind kinds[] = {
        LoadFailureKind::Refused,     LoadFailureKind::Interrupted, LoadFailureKind::NoSuchHost,
        LoadFailureKind::Offline,     LoadFailureKind::TimedOut,    LoadFailureKind::SecureChannel,
        LoadFailureKind::Certificate, LoadFailureKind::Proxy,       LoadFailureKind::NotFound,
        LoadFailureKind::Forbidden,   LoadFailureKind::ServerError, LoadFailureKind::HttpError,
        LoadFailureKind::Other,
    };
    // The set drops duplicates, so its size matching the number of kinds proves that no two kinds
    // share a title.
    std::set<std::string> titles;
    for (const LoadFailureKind kind : kinds) {
        const LoadFailureText text = DescribeLoadFailure(kind, 503);
        EXPECT_FALSE(text.detail.empty());
        // No English word: the texts are the player's.
        EXPECT_EQ(text.title.find("error"), std::string::npos);
        titles.insert(text.title);
    }
    EXPECT_EQ(titles.size(), std::size(kinds));
    // The NotFound title embeds the status it was given, here 404.
    EXPECT_EQ(DescribeLoadFailure(LoadFailureKind::NotFound, 404).title, "页面不存在（HTTP 404）");
    // For Other, the detail carries the raw code, so the unclassified -6 stays visible to the
    // player.
    EXPECT_NE(DescribeLoadFailure(LoadFailureKind::Other, -6).detail.find("-6"), std::string::npos);
}

// Only http and https, in any letter case, may be retried. The test must start at the first
// character: a leading space fails, and so does a launcher address that merely contains a web
// address after its own prefix.
TEST(LoadFailureTest, OnlyWebAddressesAreOfferedAgain)
{
    EXPECT_TRUE(IsRetryable("http://games.example.org/mini.html"));
    EXPECT_TRUE(IsRetryable("HTTPS://games.example.org/"));
    for (const char* address : {"file:///etc/passwd", "qrc:/skin.png", "data:text/html,x", "javascript:alert(1)",
                                "about:blank", "app:retry", "client://loadgame|http://x/", "", " http://x/"}) {
        EXPECT_FALSE(IsRetryable(address)) << address;
    }
}

} // namespace
