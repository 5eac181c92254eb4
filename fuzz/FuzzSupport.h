#pragma once

// What every fuzz target shares. A property that does not hold ends the run through abort(), so that
// libFuzzer keeps the input as a crash and the corpus replay fails. Targets that touch files work in a
// scratch folder of their own, never in the folder they were started from.

#include <cstddef>
#include <cstdint>
#include <string>

#define FUZZ_CHECK(cond, what)                                                                                         \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fuzzsupport::fail(#cond, (what), __FILE__, __LINE__);                                                      \
        }                                                                                                              \
    } while (0)

namespace fuzzsupport {

// Writes the failed condition, the context and the place on standard error, then aborts.
[[noreturn]] void fail(const char* condition, const std::string& what, const char* file, int line);

// A fresh folder under $TMPDIR (or /tmp), made the working folder on the first call and removed with
// everything in it when the process exits normally. Its absolute path.
const std::string& enterScratchFolder();

// The bytes with everything outside printable ASCII written as \xHH, for messages.
std::string printable(const std::string& bytes);

void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);
bool exists(const std::string& path);

// Reads the input from the front: fixed-size fields first, the rest as text.
class InputReader
{
public:
    InputReader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // The next byte, or 0 once the input is used up.
    uint8_t byte();
    // The next 16 bits, little-endian (missing bytes read as 0).
    uint16_t word();
    // Up to count bytes from the current position.
    std::string bytes(std::size_t count);
    // Everything not read yet.
    std::string rest();
    std::size_t remaining() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace fuzzsupport
