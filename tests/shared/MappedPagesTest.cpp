#include "platform/MappedPages.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// The resident kilobytes of this process's mapping that starts at pStart, from /proc/self/smaps.
long ResidentKilobytes(const void* pStart)
{
    char szStart[32];
    std::snprintf(szStart, sizeof szStart, "%lx-", reinterpret_cast<unsigned long>(pStart));
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool bInside = false;
    while (std::getline(smaps, line)) {
        if (line.rfind(szStart, 0) == 0) {
            bInside = true;
        } else if (bInside && line.rfind("Rss:", 0) == 0) {
            return std::stol(line.substr(4));
        }
    }
    return -1;
}

class MappedPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_nPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        for (std::size_t i = 0; i < 4 * m_nPage; ++i) {
            m_vecBytes.push_back(static_cast<char>(i * 31 % 251));
        }
        const std::string path = m_dir.file("data");
        std::ofstream(path, std::ios::binary).write(m_vecBytes.data(), static_cast<std::streamsize>(m_vecBytes.size()));
        m_nFd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(m_nFd, 0);
        m_pMap = static_cast<const char*>(mmap(nullptr, m_vecBytes.size(), PROT_READ, MAP_PRIVATE, m_nFd, 0));
        ASSERT_NE(m_pMap, MAP_FAILED);
    }
    void TearDown() override
    {
        munmap(const_cast<char*>(m_pMap), m_vecBytes.size());
        close(m_nFd);
    }
    // Reads every byte, as a decoder would.
    bool ReadsTheFile() const { return std::memcmp(m_pMap, m_vecBytes.data(), m_vecBytes.size()) == 0; }

    testsupport::TempDir m_dir;
    std::vector<char> m_vecBytes;
    std::size_t m_nPage = 0;
    int m_nFd = -1;
    const char* m_pMap = nullptr;
};

TEST_F(MappedPagesTest, ReleasedPagesLeaveTheProcessAndReadTheSameAfterwards)
{
    ASSERT_TRUE(ReadsTheFile());
    const long nPageKb = static_cast<long>(m_nPage / 1024);
    ASSERT_EQ(ResidentKilobytes(m_pMap), 4 * nPageKb);

    platform::ReleaseReadOnlyPages(m_pMap, m_vecBytes.size());
    EXPECT_EQ(ResidentKilobytes(m_pMap), 0);
    EXPECT_TRUE(ReadsTheFile());
    EXPECT_EQ(ResidentKilobytes(m_pMap), 4 * nPageKb);
}

// Only whole pages inside the range go: a page that the range covers in part may hold other data in use.
TEST_F(MappedPagesTest, PagesTheRangeCoversInPartStay)
{
    ASSERT_TRUE(ReadsTheFile());
    const long nPageKb = static_cast<long>(m_nPage / 1024);
    platform::ReleaseReadOnlyPages(m_pMap + 1, 3 * m_nPage);
    EXPECT_EQ(ResidentKilobytes(m_pMap), 2 * nPageKb) << "the first and the last page stay, two go";
    platform::ReleaseReadOnlyPages(m_pMap + 1, m_nPage);
    EXPECT_EQ(ResidentKilobytes(m_pMap), 2 * nPageKb) << "a range within two pages holds no whole page";
    EXPECT_TRUE(ReadsTheFile());
}

} // namespace
