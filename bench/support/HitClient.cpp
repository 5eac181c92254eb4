/*
 * Measures cache-hit latency over one connection. The constructor builds one framed getfile
 * request and connects to the resource port; roundTripMs sends it and feeds what arrives to the
 * parser until the end callback has checked the body. The parser callbacks share m_strBody and
 * m_bDone with roundTripMs.
 */
#include "HitClient.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "HelperInstallation.h"

namespace bench {

namespace {

// No download is ever made: the file is cached in the version asked for.
const std::string kNoServer = "http://127.0.0.1:9/r/";

} // namespace

HitClient::HitClient(std::string strName, std::string strContent, std::string strVersion)
    : m_strName(std::move(strName)), m_strContent(std::move(strContent)),
      m_strRequest(testsupport::LoopbackClient::frame("getfile," + m_strName + "," + kNoServer + strVersion + "/")),
      m_client(testsupport::LoopbackClient::connectTo(HelperInstallation::kResourcePort))
{
    // Checks the name and declared length against the expected file before any body arrives, and
    // clears the body left from the previous round.
    m_parser.onHeader = [this](const std::string& strReplyName, uint32_t nLength) {
        if (strReplyName != m_strName || nLength != m_strContent.size()) {
            throw std::runtime_error("unexpected reply for '" + strReplyName + "' of " + std::to_string(nLength) +
                                     " bytes");
        }
        m_strBody.clear();
    };
    m_parser.onBody = [this](const char* pData, std::size_t nSize) { m_strBody.append(pData, nSize); };
    m_parser.onEnd = [this] {
        if (m_strBody != m_strContent) {
            throw std::runtime_error("wrong bytes for '" + m_strName + "'");
        }
        m_bDone = true;
    };
}

double HitClient::roundTripMs()
{
    // Cleared before sending, so the loop below runs until this round's onEnd sets it.
    m_bDone = false;
    const auto start = std::chrono::steady_clock::now();
    m_client.sendAll(m_strRequest);
    char buffer[16 * 1024];
    while (!m_bDone) {
        // Zero means 10 s passed with nothing to read; a closed connection throws inside receive
        // instead.
        const std::size_t nRead = m_client.receive(buffer, sizeof buffer, 10000);
        if (nRead == 0) {
            throw std::runtime_error("no cache-hit reply within 10 s");
        }
        m_parser.feed(buffer, nRead);
    }
    // The time covers sending, every read and the parser's byte checks.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> HitClient::samples(int nCount)
{
    std::vector<double> vecMs;
    for (int i = 0; i < nCount; ++i) {
        vecMs.push_back(roundTripMs());
    }
    return vecMs;
}

} // namespace bench
