/*
 * Parses the upgrade request once its blank line has arrived and splits it into a request line and
 * headers keyed by lowercase name. It then checks, in turn, the method and HTTP version, the
 * Upgrade and Connection tokens, the WebSocket version, the key's shape and the Origin against
 * DoorOrigins. The first check that fails gives a refusal with a status and a reason. A request
 * that passes them all gets a 101 response carrying acceptKey's value. The anonymous helpers do
 * the case folding, trimming, token search and response text.
 */
#include "WebSocketHandshake.h"

#include <cctype>
#include <map>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "DoorOrigins.h"

namespace {

// Appended to the client's key before hashing, so every character of it shapes acceptKey's result.
constexpr const char* kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string lowerCase(std::string strText)
{
    for (char& c : strText) {
        // Casting through unsigned char keeps bytes above 0x7F out of the negative values
        // std::tolower must not receive.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return strText;
}

std::string trimmed(const std::string& strText)
{
    // Only spaces and tabs are trimmed; a value made of nothing but those becomes empty.
    const size_t nStart = strText.find_first_not_of(" \t");
    if (nStart == std::string::npos) {
        return std::string();
    }
    return strText.substr(nStart, strText.find_last_not_of(" \t") - nStart + 1);
}

// True when a comma-separated header value holds the token (compared without case).
bool hasToken(const std::string& strValue, const std::string& strToken)
{
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = strValue.find(',', nStart);
        const std::string strPiece =
            trimmed(strValue.substr(nStart, nComma == std::string::npos ? nComma : nComma - nStart));
        if (lowerCase(strPiece) == strToken) {
            return true;
        }
        if (nComma == std::string::npos) {
            return false;
        }
        nStart = nComma + 1;
    }
}

std::string refusal(const char* szStatus, const std::string& strExtraHeaders = std::string())
{
    // Extra headers sit between the status line and Content-Length, as the 426 refusal's
    // Sec-WebSocket-Version does.
    return std::string("HTTP/1.1 ") + szStatus + "\r\n" + strExtraHeaders +
           "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

WebSocketHandshake::Answer refused(const char* szStatus, const std::string& strReason, size_t nConsumed,
                                   const std::string& strExtraHeaders = std::string())
{
    WebSocketHandshake::Answer answer;
    answer.outcome = WebSocketHandshake::Outcome::kRefused;
    answer.strResponse = refusal(szStatus, strExtraHeaders);
    answer.strReason = strReason;
    answer.nConsumed = nConsumed;
    return answer;
}

// A Sec-WebSocket-Key is the base64 form of 16 bytes: 22 characters of the alphabet and "==".
bool isWellFormedKey(const std::string& strKey)
{
    if (strKey.size() != 24 || strKey.compare(22, 2, "==") != 0) {
        return false;
    }
    for (size_t i = 0; i < 22; ++i) {
        const char c = strKey[i];
        // Only the first 22 characters are checked, against letters, digits, '+' and '/'.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string WebSocketHandshake::acceptKey(const std::string& strKey)
{
    const std::string strInput = strKey + kGuid;
    unsigned char aDigest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(strInput.data()), strInput.size(), aDigest);
    // Base64 of 20 bytes: 28 characters and the NUL EVP_EncodeBlock writes.
    unsigned char aText[29];
    // EVP_EncodeBlock returns the text length without its NUL (28 here), so the string holds just
    // the base64 text.
    const int nLength = EVP_EncodeBlock(aText, aDigest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(aText), static_cast<size_t>(nLength));
}

WebSocketHandshake::Answer WebSocketHandshake::answer(const std::string& strReceived, const DoorOrigins& origins)
{
    const size_t nEnd = strReceived.find("\r\n\r\n");
    // A blank line past the bound counts like none; the received size then exceeds the bound too,
    // so it is refused. Below the bound, a missing blank line gives the default Answer,
    // kIncomplete.
    if (nEnd == std::string::npos || nEnd + 4 > kMaxRequestBytes) {
        if (strReceived.size() >= kMaxRequestBytes) {
            // Everything received counts as consumed, since no request boundary was found within
            // it.
            return refused("431 Request Header Fields Too Large", "request too large", strReceived.size());
        }
        return Answer();
    }
    const size_t nConsumed = nEnd + 4;

    // The request line, then one header per line; names compared without case.
    std::vector<std::string> vecLines;
    size_t nStart = 0;
    // Each find stops at nEnd at the latest, whose CRLF ends the last header line; stepping past
    // it ends the loop.
    while (nStart < nEnd) {
        const size_t nBreak = strReceived.find("\r\n", nStart);
        vecLines.push_back(strReceived.substr(nStart, nBreak - nStart));
        nStart = nBreak + 2;
    }
    // The size check keeps compare from being given a start position before the line's beginning
    // on lines shorter than nine characters.
    if (vecLines.empty() || vecLines[0].rfind("GET ", 0) != 0 || vecLines[0].size() < 9 ||
        vecLines[0].compare(vecLines[0].size() - 9, 9, " HTTP/1.1") != 0) {
        return refused("400 Bad Request", "not a GET request of HTTP/1.1", nConsumed);
    }
    std::map<std::string, std::string> mapHeaders;
    for (size_t i = 1; i < vecLines.size(); ++i) {
        const size_t nColon = vecLines[i].find(':');
        // A line without a colon, or with an empty name, refuses the whole request.
        if (nColon == std::string::npos || nColon == 0) {
            return refused("400 Bad Request", "malformed header line", nConsumed);
        }
        // Lowercased names make Upgrade and UPGRADE fill one entry.
        std::string& strValue = mapHeaders[lowerCase(vecLines[i].substr(0, nColon))];
        // A header given twice is one comma-separated list.
        strValue += (strValue.empty() ? "" : ",") + trimmed(vecLines[i].substr(nColon + 1));
    }

    // A missing header reads as empty through operator[], holds no token and so is refused.
    if (!hasToken(mapHeaders["upgrade"], "websocket") || !hasToken(mapHeaders["connection"], "upgrade")) {
        return refused("400 Bad Request", "not a WebSocket upgrade", nConsumed);
    }
    // The match is exact: a repeated header joined into "13,13" is refused too.
    if (mapHeaders["sec-websocket-version"] != "13") {
        return refused("426 Upgrade Required", "unsupported WebSocket version", nConsumed,
                       "Sec-WebSocket-Version: 13\r\n");
    }
    const std::string strKey = mapHeaders["sec-websocket-key"];
    if (!isWellFormedKey(strKey)) {
        return refused("400 Bad Request", "malformed Sec-WebSocket-Key", nConsumed);
    }
    // find rather than operator[], so an absent Origin is told apart from an empty one; the
    // lookups above insert only their own four names.
    const auto itOrigin = mapHeaders.find("origin");
    if (itOrigin == mapHeaders.end() || !origins.allows(itOrigin->second)) {
        Answer answer =
            refused("403 Forbidden", itOrigin == mapHeaders.end() ? "no Origin" : itOrigin->second, nConsumed);
        answer.bForbiddenOrigin = true;
        return answer;
    }

    Answer answer;
    answer.outcome = Outcome::kAccepted;
    // No Content-Length: after the blank line the connection carries frames.
    answer.strResponse = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " +
                         acceptKey(strKey) + "\r\n\r\n";
    // Bytes past nConsumed are frames that the session passes to wslay.
    answer.nConsumed = nConsumed;
    return answer;
}
