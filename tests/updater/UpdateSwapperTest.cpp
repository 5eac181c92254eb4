#include "UpdateSwapper.h"

#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class UpdateSwapperTest : public ::testing::Test
{
protected:
    int runPass()
    {
        updater::UpdateSwapper swapper(
            m_dir.path(), [this](const std::string& name) { m_stopped.push_back(name); }, m_out);
        return swapper.run();
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }

    TempDir m_dir;
    std::ostringstream m_out;
    std::vector<std::string> m_stopped;
};

TEST_F(UpdateSwapperTest, ReplacesExistingTargetsAndLeavesTheRest)
{
    writeFile(file("libgeneral.so"), "old");
    writeFile(file("libgeneral.so.update"), "new");
    writeFile(file("new.dat.update"), "orphan");
    writeFile(file("Readme.UPDATE"), "upper");
    writeFile(file("Readme"), "readme");
    writeFile(file(".hidden.update"), "hidden");
    writeFile(file(".hidden"), "hidden-old");
    writeFile(file("a.b"), "ab-old");
    writeFile(file("a.update.b.update"), "ab-new");
    fs::create_directory(file("sub"));
    writeFile(file("sub/x.so"), "sub-old");
    writeFile(file("sub/x.so.update"), "sub-new");

    EXPECT_EQ(runPass(), 2);

    EXPECT_EQ(readFile(file("libgeneral.so")), "new");
    EXPECT_FALSE(fileExists(file("libgeneral.so.update")));
    EXPECT_EQ(readFile(file("a.b")), "ab-new");
    EXPECT_FALSE(fileExists(file("a.update.b.update")));
    // A missing target is not created; upper case, hidden and nested files are not processed.
    EXPECT_FALSE(fileExists(file("new.dat")));
    EXPECT_TRUE(fileExists(file("new.dat.update")));
    EXPECT_EQ(readFile(file("Readme")), "readme");
    EXPECT_EQ(readFile(file(".hidden")), "hidden-old");
    EXPECT_EQ(readFile(file("sub/x.so")), "sub-old");
    EXPECT_TRUE(fileExists(file("sub/x.so.update")));

    // The process under each target's name is stopped before its file is replaced.
    EXPECT_EQ(m_stopped, (std::vector<std::string>{"a.b", "libgeneral.so", "new.dat"}));
}

TEST_F(UpdateSwapperTest, PrintsEveryEntryButDotNames)
{
    writeFile(file("loader"), "x");
    writeFile(file(".config"), "x");
    fs::create_directory(file("res"));
    runPass();
    EXPECT_EQ(m_out.str(), m_dir.path() + "/loader\n" + m_dir.path() + "/res\n");
}

TEST_F(UpdateSwapperTest, ReadOnlyTargetIsKeptWithItsUpdate)
{
    writeFile(file("data.pak"), "old");
    writeFile(file("data.pak.update"), "new");
    fs::permissions(file("data.pak"), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(runPass(), 0);
    EXPECT_EQ(readFile(file("data.pak")), "old");
    EXPECT_EQ(readFile(file("data.pak.update")), "new");
}

TEST_F(UpdateSwapperTest, FailedReplacementNeverLeavesTheTargetMissing)
{
    // The target is a folder: it cannot be replaced, and it must still be there afterwards.
    fs::create_directory(file("plugins"));
    writeFile(file("plugins.update"), "new");
    EXPECT_EQ(runPass(), 0);
    EXPECT_TRUE(fs::is_directory(file("plugins")));
    EXPECT_TRUE(fileExists(file("plugins.update")));
}

} // namespace
