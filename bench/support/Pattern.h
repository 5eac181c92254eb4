#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// Deterministic file contents that differ from file to file (by seed) and from block to block, so that a
// reply holding the wrong file or bytes out of order is caught by comparing.
void fillPattern(char* pData, std::size_t nSize, uint32_t nSeed);
std::string patternBytes(std::size_t nSize, uint32_t nSeed);
// Writes a file of nSize pattern bytes without holding it in memory whole.
void writePatternFile(const std::string& strPath, std::size_t nSize, uint32_t nSeed);
void writeFile(const std::string& strPath, const std::string& strContent);

} // namespace bench
