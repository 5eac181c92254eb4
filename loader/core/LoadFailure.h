#pragma once

#include <string>

// Why a page could not be shown, in the terms a player understands, from the web engine's error code: a
// negative code is one of the engine's network errors, a positive one the HTTP status of the answer. The
// launcher shows the texts on its own page in place of the one that failed (Chinese, like every text of
// the launcher).

enum class LoadFailureKind
{
    None,          // not a failure to show: the load was stopped on purpose (a new address, the policy)
    Refused,       // the server took no connection
    Interrupted,   // the connection broke before the page was complete
    NoSuchHost,    // the server's name could not be resolved
    Offline,       // the machine has no network
    TimedOut,      // no answer in time
    SecureChannel, // the encrypted connection could not be set up
    Certificate,   // the server's certificate was not accepted
    Proxy,         // the proxy could not be reached
    NotFound,      // HTTP 404 or 410
    Forbidden,     // HTTP 401 or 403
    ServerError,   // HTTP 5xx
    HttpError,     // any other HTTP status of 400 or more
    Other,
};

// The engine's code for a load it gave up itself after no answer; also what the launcher's own
// time limit counts as.
constexpr int kLoadErrorTimedOut = -7;
// A load stopped on purpose: by a new navigation, by the navigation policy, or by Stop.
constexpr int kLoadErrorAborted = -3;

LoadFailureKind ClassifyLoadFailure(int errorCode);

// The page's texts, UTF-8.
struct LoadFailureText
{
    std::string title;  // one short line: what failed
    std::string detail; // one or two sentences: what it means and what the player can do
};

LoadFailureText DescribeLoadFailure(LoadFailureKind kind, int errorCode);

// The one address the page offers to load again: only web addresses (http and https, any case), so that
// the page never becomes a way to open local files or programs, whatever address failed.
bool IsRetryable(const std::string& address);
