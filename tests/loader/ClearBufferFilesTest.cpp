/*
 * Checks ClearFolderTree and DeleteSolFiles against real temporary folders. Each test builds a
 * tree under the root folder through Write, may add files and links in the separate outside
 * folder, runs one call and then checks which paths are left. Because the two TempDir members give
 * every test a fresh root and a distinct outside folder, following a link would show up as a
 * change outside the root.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ClearFolderTree.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::fileExists;
using testsupport::writeFile;

namespace {

class ClearBufferFilesTest : public ::testing::Test
{
protected:
    // root is the folder under test; outside stands for everything a link may point at.
    std::string Root(const std::string& name = "") const { return m_root.path() + (name.empty() ? "" : "/" + name); }
    std::string Outside(const std::string& name) const { return m_outside.file(name); }
    void Write(const std::string& relative, const std::string& content = "x")
    {
        // Parents are created first so that a test can name a nested path such as
        // "gone/deep/z.bin" in one call.
        fs::create_directories(fs::path(Root(relative)).parent_path());
        writeFile(Root(relative), content);
    }

    testsupport::TempDir m_root;
    testsupport::TempDir m_outside;
};

// The expected rule is that desktop.ini is matched in any letter case and at any depth, that
// folders holding one survive, and that the root itself is never removed.
TEST_F(ClearBufferFilesTest, ClearFolderTreeKeepsEveryDesktopIniAndTheFoldersHoldingOne)
{
    Write("a.txt");
    Write("desktop.ini", "top");
    Write("DESKTOP.INI", "top, other case");
    Write("sub/x.bin");
    Write("sub/Desktop.ini", "nested");
    Write("sub/deeper/y.bin");
    Write("sub/deeper/desktop.INI", "deepest");
    Write("gone/deep/z.bin");
    // This folder holds no desktop.ini, so it is expected to disappear even though it never held a
    // file.
    fs::create_directories(Root("empty"));

    EXPECT_TRUE(ClearFolderTree(Root()));

    EXPECT_TRUE(fs::is_directory(Root()));
    EXPECT_FALSE(fileExists(Root("a.txt")));
    EXPECT_EQ(testsupport::readFile(Root("desktop.ini")), "top");
    EXPECT_EQ(testsupport::readFile(Root("DESKTOP.INI")), "top, other case");
    EXPECT_FALSE(fileExists(Root("sub/x.bin")));
    EXPECT_EQ(testsupport::readFile(Root("sub/Desktop.ini")), "nested");
    EXPECT_FALSE(fileExists(Root("sub/deeper/y.bin")));
    EXPECT_EQ(testsupport::readFile(Root("sub/deeper/desktop.INI")), "deepest");
    // "gone" holds only a deeper folder with z.bin, and no desktop.ini is anywhere below it, so
    // the whole branch is expected to go.
    EXPECT_FALSE(fs::exists(Root("gone")));
    EXPECT_FALSE(fs::exists(Root("empty")));
}

TEST_F(ClearBufferFilesTest, ClearFolderTreeDeletesReadOnlyFilesAndFolders)
{
    Write("ro.txt");
    Write("rodir/inner.txt");
    fs::permissions(Root("ro.txt"), fs::perms::owner_read | fs::perms::group_read);
    // Without the write bit, the entries of rodir cannot be unlinked as it stands, yet the test
    // still expects the root to end up empty.
    fs::permissions(Root("rodir"), fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_TRUE(ClearFolderTree(Root()));

    EXPECT_TRUE(fs::is_empty(Root()));
}

// Both links live in the root and point outside it; only the links may go, and the targets'
// contents must be unchanged.
TEST_F(ClearBufferFilesTest, ClearFolderTreeRemovesLinksWithoutFollowingThem)
{
    writeFile(Outside("target.txt"), "outside");
    fs::create_directories(Outside("dir"));
    writeFile(Outside("dir/inner.txt"), "outside too");
    fs::create_symlink(Outside("target.txt"), Root("file-link"));
    fs::create_directory_symlink(Outside("dir"), Root("dir-link"));

    EXPECT_TRUE(ClearFolderTree(Root()));

    EXPECT_TRUE(fs::is_empty(Root()));
    EXPECT_EQ(testsupport::readFile(Outside("target.txt")), "outside");
    EXPECT_EQ(testsupport::readFile(Outside("dir/inner.txt")), "outside too");
}

// An existing but empty root counts as success, while a missing path or a plain file fails and the
// file is left in place.
TEST_F(ClearBufferFilesTest, ClearFolderTreeFailsOnlyWhenTheFolderCannotBeListed)
{
    EXPECT_TRUE(ClearFolderTree(Root()));
    EXPECT_FALSE(ClearFolderTree(Root("missing")));
    Write("plain-file");
    EXPECT_FALSE(ClearFolderTree(Root("plain-file")));
    EXPECT_TRUE(fileExists(Root("plain-file")));
}

// Only files ending in ".sol", in any letter case, are deleted. A folder named "dir.sol" is
// searched but kept, a link named "link.sol" is neither deleted nor counted, and "dir-link" is not
// entered.
TEST_F(ClearBufferFilesTest, DeleteSolFilesTakesEverySolFileBelowAndNothingBeyondLinks)
{
    Write("a.sol");
    Write("B.SOL");
    Write("res/deep/er/c.sol");
    Write("keep.sol.txt");
    Write("sol");
    Write(".sol");
    Write("dir.sol/inner.sol");
    writeFile(Outside("linked.sol"), "outside");
    fs::create_directories(Outside("dir"));
    writeFile(Outside("dir/o.sol"), "outside");
    fs::create_symlink(Outside("linked.sol"), Root("link.sol"));
    fs::create_directory_symlink(Outside("dir"), Root("dir-link"));

    // 4 counts a.sol, B.SOL, res/deep/er/c.sol and dir.sol/inner.sol; "keep.sol.txt", "sol" and
    // ".sol" are not counted.
    EXPECT_EQ(DeleteSolFiles(Root()), 4);

    for (const char* gone : {"a.sol", "B.SOL", "res/deep/er/c.sol", "dir.sol/inner.sol"}) {
        EXPECT_FALSE(fileExists(Root(gone))) << gone;
    }
    for (const char* kept : {"keep.sol.txt", "sol", ".sol"}) {
        EXPECT_TRUE(fileExists(Root(kept))) << kept;
    }
    EXPECT_TRUE(fs::is_directory(Root("dir.sol")));
    EXPECT_TRUE(fs::is_symlink(Root("link.sol")));
    EXPECT_TRUE(fileExists(Outside("linked.sol")));
    EXPECT_TRUE(fileExists(Outside("dir/o.sol")));
}

} // namespace
