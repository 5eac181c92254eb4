/*
 * Redirects one file descriptor into a fresh temporary file for the lifetime of the object. text
 * re-reads that file after flushing stdio; contains and hasLineEndingWith search that text. The
 * destructor restores the descriptor and writes the captured bytes to it.
 */
#include "ResOutputCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace restest {

namespace {

void flushStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
}

} // namespace

ResOutputCapture::ResOutputCapture(int fd) : m_fd(fd)
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkstemp needs a writable, NUL-ended buffer,
    // hence the vector.
    std::string strTemplate = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zqcapture-XXXXXX";
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    const int nFile = ::mkstemp(vecName.data());
    if (nFile < 0) {
        throw std::runtime_error("cannot create a capture file");
    }
    m_strPath = vecName.data();
    // Flushing first sends output buffered before the capture to the real stream, not to the file.
    flushStreams();
    // The saved duplicate is what the destructor restores.
    m_nSaved = ::dup(m_fd);
    ::dup2(nFile, m_fd);
    ::close(nFile);
}

ResOutputCapture::~ResOutputCapture()
{
    // Read before restoring, since text flushes stdio output into the file.
    const std::string strCaptured = text();
    ::dup2(m_nSaved, m_fd);
    ::close(m_nSaved);
    ::unlink(m_strPath.c_str());
    // Everything captured is passed on, so that nothing written meanwhile (a test's failure message
    // among it) is lost.
    std::size_t nDone = 0;
    // write may send only part; the loop resumes after it and stops on an error or a zero return.
    while (nDone < strCaptured.size()) {
        const ssize_t n = ::write(m_fd, strCaptured.data() + nDone, strCaptured.size() - nDone);
        if (n <= 0) {
            break;
        }
        nDone += static_cast<std::size_t>(n);
    }
}

std::string ResOutputCapture::text() const
{
    flushStreams();
    std::ifstream in(m_strPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool ResOutputCapture::contains(const std::string& part) const
{
    return text().find(part) != std::string::npos;
}

bool ResOutputCapture::hasLineEndingWith(const std::string& tail) const
{
    std::istringstream lines(text());
    std::string strLine;
    // getline splits at '\n' only, so a '\r' before it stays part of the line.
    while (std::getline(lines, strLine)) {
        if (strLine.size() >= tail.size() && strLine.compare(strLine.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace restest
