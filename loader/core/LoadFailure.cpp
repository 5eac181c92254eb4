/*
 * Turns the web engine's error code for a failed load into a LoadFailureKind, and that kind into
 * the title and detail the launcher shows; it also decides whether the failed address may be
 * offered again. ClassifyLoadFailure makes the choice: it reads positive codes as HTTP statuses
 * and negative ones as engine network errors, matched first by range and then one by one.
 * DescribeLoadFailure only maps the kind to fixed texts and quotes the code where that helps.
 * IsRetryable is independent of both and looks only at the address's scheme.
 */
#include "LoadFailure.h"

#include <algorithm>
#include <cctype>

namespace {

// The engine's network error codes the launcher tells apart (the names are the engine's own).
constexpr int ERR_TIMED_OUT = -7;
constexpr int ERR_NETWORK_CHANGED = -21;
constexpr int ERR_CONNECTION_CLOSED = -100;
constexpr int ERR_CONNECTION_RESET = -101;
constexpr int ERR_CONNECTION_REFUSED = -102;
constexpr int ERR_CONNECTION_ABORTED = -103;
constexpr int ERR_CONNECTION_FAILED = -104;
constexpr int ERR_NAME_NOT_RESOLVED = -105;
constexpr int ERR_INTERNET_DISCONNECTED = -106;
constexpr int ERR_SSL_PROTOCOL_ERROR = -107;
constexpr int ERR_ADDRESS_INVALID = -108;
constexpr int ERR_ADDRESS_UNREACHABLE = -109;
constexpr int ERR_TUNNEL_CONNECTION_FAILED = -111;
constexpr int ERR_SSL_VERSION_OR_CIPHER_MISMATCH = -113;
constexpr int ERR_CONNECTION_TIMED_OUT = -118;
constexpr int ERR_PROXY_CONNECTION_FAILED = -130;
constexpr int ERR_NAME_RESOLUTION_FAILED = -137;
constexpr int ERR_INVALID_RESPONSE = -320;
constexpr int ERR_EMPTY_RESPONSE = -324;
// Ranges: -200 to -299 certificate errors; -800 to -899 name resolution.
constexpr int kCertificateFirst = -299;
constexpr int kCertificateLast = -200;
constexpr int kDnsFirst = -899;
constexpr int kDnsLast = -800;

// The handshake and protocol errors of the encrypted channel in the connection range.
bool IsSecureChannelError(int code)
{
    switch (code) {
    case ERR_SSL_PROTOCOL_ERROR:
    case ERR_SSL_VERSION_OR_CIPHER_MISMATCH:
    case -110: // client certificate needed
    case -112: // no renegotiation
    case -114: // bad record MAC
    case -117: // bad client certificate
    case -123: // no certificate for a private key
    case -125: // weak server ephemeral key
    case -126: // client certificate verification failed
    case -129: // weak server key
    case -134: // protocol error after the handshake
    case -141: // server certificate changed on renegotiation
    case -148: // handshake not completed
    case -153: // decompression failed
    case -172: // obsolete cipher
    case -175: // version interference
        return true;
    default:
        return false;
    }
}

// Each byte goes through an unsigned char, as std::tolower requires for bytes above 127; the
// result always has the input's length.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

LoadFailureKind ClassifyLoadFailure(int errorCode)
{
    // Zero and an aborted load are not failures to show: the launcher stopped the load itself, so
    // there is no page to replace.
    if (errorCode == 0 || errorCode == kLoadErrorAborted) {
        return LoadFailureKind::None;
    }
    // A positive code is an HTTP status: anything below 400 (200, 304) is no failure; 404 and 410
    // become NotFound, 401 and 403 Forbidden, 500 to 599 ServerError, and every other status from
    // 400 up, such as 418 or 600, HttpError.
    if (errorCode > 0) {
        if (errorCode < 400) {
            return LoadFailureKind::None;
        }
        if (errorCode == 404 || errorCode == 410) {
            return LoadFailureKind::NotFound;
        }
        if (errorCode == 401 || errorCode == 403) {
            return LoadFailureKind::Forbidden;
        }
        return errorCode >= 500 && errorCode < 600 ? LoadFailureKind::ServerError : LoadFailureKind::HttpError;
    }
    // Negative codes are tried in this order: the certificate range, then the name-resolution
    // range with its two single codes, then the secure-channel list, then the named codes. These
    // groups share no code, so the order only fixes which test decides first.
    if (errorCode >= kCertificateFirst && errorCode <= kCertificateLast) {
        return LoadFailureKind::Certificate;
    }
    if ((errorCode >= kDnsFirst && errorCode <= kDnsLast) || errorCode == ERR_NAME_NOT_RESOLVED ||
        errorCode == ERR_NAME_RESOLUTION_FAILED) {
        return LoadFailureKind::NoSuchHost;
    }
    if (IsSecureChannelError(errorCode)) {
        return LoadFailureKind::SecureChannel;
    }
    switch (errorCode) {
    case ERR_CONNECTION_REFUSED:
    case ERR_CONNECTION_FAILED:
    case ERR_ADDRESS_INVALID:
    case ERR_ADDRESS_UNREACHABLE:
        return LoadFailureKind::Refused;
    case ERR_CONNECTION_CLOSED:
    case ERR_CONNECTION_RESET:
    case ERR_CONNECTION_ABORTED:
    case ERR_EMPTY_RESPONSE:
    case ERR_INVALID_RESPONSE:
        return LoadFailureKind::Interrupted;
    case ERR_INTERNET_DISCONNECTED:
    case ERR_NETWORK_CHANGED:
        return LoadFailureKind::Offline;
    case ERR_TIMED_OUT:
    case ERR_CONNECTION_TIMED_OUT:
        return LoadFailureKind::TimedOut;
    case ERR_PROXY_CONNECTION_FAILED:
    case ERR_TUNNEL_CONNECTION_FAILED:
        return LoadFailureKind::Proxy;
    // Any other negative code, for example -2, is Other and gets the general text with its number.
    default:
        return LoadFailureKind::Other;
    }
}

LoadFailureText DescribeLoadFailure(LoadFailureKind kind, int errorCode)
{
    // This string is built for every kind, but only the four HTTP kinds and the fallback put it
    // into their text; for example, 503 appears in the ServerError title as "HTTP 503".
    const std::string code = std::to_string(errorCode);
    switch (kind) {
    case LoadFailureKind::Refused:
        return {"无法连接到游戏服务器", "服务器没有接受连接，可能正在维护。请稍后再试。"};
    case LoadFailureKind::Interrupted:
        return {"与服务器的连接中断了", "页面还没有完整收到，连接就断开了。请检查网络后再试。"};
    case LoadFailureKind::NoSuchHost:
        return {"找不到游戏服务器", "无法解析服务器的地址。请检查网络连接是否正常，或稍后再试。"};
    case LoadFailureKind::Offline:
        return {"网络未连接", "这台电脑现在没有连上网络。请检查网线、无线网络或代理设置。"};
    case LoadFailureKind::TimedOut:
        return {"连接超时", "服务器长时间没有回应。请检查网络连接，或稍后再试。"};
    case LoadFailureKind::SecureChannel:
        return {"无法建立安全连接", "与服务器的加密连接没有建立成功。请稍后再试；如果一直这样，请联系客服。"};
    case LoadFailureKind::Certificate:
        return {"服务器的安全证书无效",
                "为了保护你的账号，启动器没有打开这个页面。请检查电脑的日期和时间是否正确，然后再试。"};
    case LoadFailureKind::Proxy:
        return {"无法连接到代理服务器", "请检查系统的代理设置，或关闭代理后再试。"};
    case LoadFailureKind::NotFound:
        return {"页面不存在（HTTP " + code + "）", "服务器上找不到这个页面。请稍后再试；如果一直这样，请联系客服。"};
    case LoadFailureKind::Forbidden:
        return {"没有访问权限（HTTP " + code + "）", "服务器拒绝了这个请求。请稍后再试；如果一直这样，请联系客服。"};
    case LoadFailureKind::ServerError:
        return {"服务器暂时出了问题（HTTP " + code + "）", "游戏服务器正忙或正在维护。请稍后再试。"};
    case LoadFailureKind::HttpError:
        return {"页面无法打开（HTTP " + code + "）", "服务器没有给出这个页面。请稍后再试。"};
    // None and Other leave the switch and share the general text below, which quotes the raw code.
    case LoadFailureKind::None:
    case LoadFailureKind::Other:
        break;
    }
    return {"页面无法打开", "加载页面时出错（错误代码 " + code + "）。请检查网络后再试。"};
}

bool IsRetryable(const std::string& address)
{
    const std::string lower = Lower(address);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}
