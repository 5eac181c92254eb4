/*
 * Produces deterministic pseudo-random bytes from a 32-bit seed and puts them in memory, in a
 * string or in a file. Each entry point builds a fresh PatternStream from the seed, so the same
 * seed and size give the same bytes every time. writePatternFile feeds one stream block by block,
 * so its file equals patternBytes of the same size and seed. Write failures surface as
 * std::runtime_error once the final flush fails.
 */
#include "Pattern.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// xorshift64: fast enough for hundreds of megabytes, and no two seeds give the same stream. Filling in
// pieces whose sizes are multiples of 8 gives the same bytes as filling at once.
class PatternStream
{
public:
    explicit PatternStream(uint32_t nSeed)
        : m_nState(0x9E3779B97F4A7C15ull ^ (uint64_t{nSeed} * 0xBF58476D1CE4E5B9ull + 1))
    {
    }

    void fill(char* pData, std::size_t nSize)
    {
        // Each pass advances the state once and copies up to 8 bytes of it in the host's byte
        // order; for nSize 13 the second pass copies 5 bytes and drops the other 3 bytes of that
        // state.
        for (std::size_t i = 0; i < nSize; i += sizeof m_nState) {
            m_nState ^= m_nState << 13;
            m_nState ^= m_nState >> 7;
            m_nState ^= m_nState << 17;
            std::memcpy(pData + i, &m_nState, std::min(sizeof m_nState, nSize - i));
        }
    }

private:
    uint64_t m_nState;
};

} // namespace

void fillPattern(char* pData, std::size_t nSize, uint32_t nSeed)
{
    PatternStream(nSeed).fill(pData, nSize);
}

std::string patternBytes(std::size_t nSize, uint32_t nSeed)
{
    std::string strBytes(nSize, '\0');
    fillPattern(strBytes.data(), nSize, nSeed);
    return strBytes;
}

void writePatternFile(const std::string& strPath, std::size_t nSize, uint32_t nSeed)
{
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    // 8 MiB is a multiple of 8, so each block ends on a whole state word and the blocks join into
    // the same bytes as one continuous fill; the one buffer is reused for every block.
    constexpr std::size_t kStep = std::size_t(8) << 20;
    PatternStream stream(nSeed);
    std::vector<char> vecBlock(kStep);
    for (std::size_t nWritten = 0; nWritten < nSize;) {
        const std::size_t nBlock = std::min(kStep, nSize - nWritten);
        stream.fill(vecBlock.data(), nBlock);
        file.write(vecBlock.data(), static_cast<std::streamsize>(nBlock));
        nWritten += nBlock;
    }
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + strPath);
    }
}

void writeFile(const std::string& strPath, const std::string& strContent)
{
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file.write(strContent.data(), static_cast<std::streamsize>(strContent.size()));
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + strPath);
    }
}

} // namespace bench
