/*
 * Shared helpers for the fuzz targets. A scratch folder is made once per process under TMPDIR (or
 * /tmp), becomes the working directory and is removed at exit. A property failure is printed and
 * aborts. Files are written and read byte for byte, and any bytes can be escaped for printing. The
 * input reader hands out bytes from the front and gives zeros or shorter strings once the input
 * runs out.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fuzzsupport {

namespace {

// A function-local static holds the path, which stays empty until the folder is made.
std::string& scratchPath()
{
    static std::string s_path;
    return s_path;
}

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchPath(), ignored);
}

} // namespace

void fail(const char* condition, const std::string& what, const char* file, int line)
{
    std::fprintf(stderr, "FUZZ PROPERTY FAILED: %s\n  at %s:%d\n  %s\n", condition, file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

const std::string& enterScratchFolder()
{
    std::string& path = scratchPath();
    // Later calls keep the first folder, so files written by one run are still there for the next
    // run in the same process.
    if (!path.empty()) {
        return path;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zq-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp fills in the XXXXXX in place, so the buffer must be writable and NUL-terminated.
    if (::mkdtemp(name.data()) == nullptr || ::chdir(name.data()) != 0) {
        fail("scratch folder", pattern, __FILE__, __LINE__);
    }
    path = name.data();
    std::atexit(removeScratch);
    return path;
}

std::string printable(const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is escaped too, so a printed "\x" always starts an escape: byte 0x5c
        // prints as \x5c.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += ch;
        } else {
            text += "\\x";
            text += kHex[c >> 4];
            text += kHex[c & 0x0f];
        }
    }
    return text;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        fail("write", path, __FILE__, __LINE__);
    }
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

uint8_t InputReader::byte()
{
    // Past the end it gives 0 without advancing, so word() with one byte left returns that byte as
    // the low half.
    return m_pos < m_size ? m_data[m_pos++] : 0;
}

uint16_t InputReader::word()
{
    const uint16_t low = byte();
    const uint16_t high = byte();
    return static_cast<uint16_t>(low | (high << 8));
}

std::string InputReader::bytes(std::size_t count)
{
    // Clamped to what is left: asking for 10 bytes with 3 left gives 3.
    const std::size_t n = count < remaining() ? count : remaining();
    std::string text(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return text;
}

std::string InputReader::rest()
{
    return bytes(remaining());
}

} // namespace fuzzsupport
