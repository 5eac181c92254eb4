/*
 * Runs UpdateSwapper passes over a temporary folder and checks the result on disk. runPass builds
 * a swapper for the folder with a stop callback that records each name it is asked to stop and a
 * stream that captures the printed entries. It returns what run() returns, which these tests
 * compare with the number of files replaced. The parameterized suite puts different kinds of
 * entries under the target name quorrel, including links into a second folder, and checks that
 * this second folder never changes.
 */
#include "UpdateSwapper.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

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
        // Each pass builds a new swapper, but m_stopped and m_out collect across all passes in one
        // test.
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

    // 2, because only libgeneral.so and a.b have both an existing target and a top-level,
    // non-hidden update file with the lower-case extension.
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

    // The program of each target is stopped before its file is replaced; nothing runs from a missing one.
    EXPECT_EQ(m_stopped, (std::vector<std::string>{"a.b", "libgeneral.so"}));
}

TEST_F(UpdateSwapperTest, PrintsEveryEntryButDotNames)
{
    writeFile(file("loader"), "x");
    writeFile(file(".config"), "x");
    fs::create_directory(file("res"));
    runPass();
    // Dot names are left out and folders are printed like files, each as the folder path, a slash
    // and the name.
    EXPECT_EQ(m_out.str(), m_dir.path() + "/loader\n" + m_dir.path() + "/res\n");
}

TEST_F(UpdateSwapperTest, ReadOnlyTargetIsKeptWithItsUpdate)
{
    writeFile(file("data.pak"), "old");
    writeFile(file("data.pak.update"), "new");
    // With the target made read-only, the pass is expected to replace nothing and keep both files
    // as they were.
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
    // 0, because the folder target cannot be replaced by a file.
    EXPECT_EQ(runPass(), 0);
    EXPECT_TRUE(fs::is_directory(file("plugins")));
    EXPECT_TRUE(fileExists(file("plugins.update")));
}

// What stands under the target's name when "quorrel.update" is put in place. A packaged installation's
// quorrel is a symbolic link to the packaged program in another folder ("outside" here), which must never
// change, whatever its permissions.
struct TargetCase
{
    // Label used as the test name and by PrintTo.
    const char* name;
    // Builds the entry under the target's name; the second argument is the outside folder.
    std::function<void(const std::string& target, const std::string& outside)> make;
    // Whether the pass is expected to install quorrel.update over the entry.
    bool replaced;
};

// gtest uses this instead of dumping the struct's bytes when it prints a failing case.
void PrintTo(const TargetCase& targetCase, std::ostream* out)
{
    *out << targetCase.name;
}

// Reuses the base fixture's folder, runPass and m_stopped, with each TargetCase as the parameter.
class UpdateSwapperTargetTest : public UpdateSwapperTest, public ::testing::WithParamInterface<TargetCase>
{
};

TEST_P(UpdateSwapperTargetTest, ReplacesOnlyFilesAndLinksToFiles)
{
    // A second folder standing for the package's folder, outside the installation.
    TempDir outside;
    writeFile(outside.file("quorrel"), "packaged");
    // Permissions set explicitly, so outsidePerms holds a known value to compare after the pass.
    fs::permissions(outside.file("quorrel"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::create_directory(outside.file("folder"));
    GetParam().make(file("quorrel"), outside.path());
    // symlink_status records the kind of the entry itself, not of what it leads to, so the
    // unreplaced cases can show that the kind did not change.
    const fs::file_status before = fs::symlink_status(file("quorrel"));
    const fs::perms outsidePerms = fs::status(outside.file("quorrel")).permissions();
    writeFile(file("quorrel.update"), "new");

    EXPECT_EQ(runPass(), GetParam().replaced ? 1 : 0);

    if (GetParam().replaced) {
        // A regular file after the pass, not a link, means the link itself was replaced rather
        // than written through.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file("quorrel"))));
        EXPECT_EQ(readFile(file("quorrel")), "new");
        EXPECT_FALSE(fileExists(file("quorrel.update")));
    } else {
        EXPECT_EQ(fs::symlink_status(file("quorrel")).type(), before.type());
        EXPECT_EQ(readFile(file("quorrel.update")), "new");
    }
    // In every case, the outside file's content and permissions and the outside folder must be
    // untouched.
    EXPECT_EQ(readFile(outside.file("quorrel")), "packaged");
    EXPECT_EQ(fs::status(outside.file("quorrel")).permissions(), outsidePerms);
    EXPECT_TRUE(fs::is_directory(outside.file("folder")));
    // Only a program about to be replaced is stopped.
    EXPECT_EQ(m_stopped, GetParam().replaced ? std::vector<std::string>{"quorrel"} : std::vector<std::string>{});
}

// The name lambda turns each case's label into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateSwapperTargetTest,
    ::testing::Values(
        TargetCase{"WritableFile", [](const std::string& target, const std::string&) { writeFile(target, "old"); },
                   true},
        TargetCase{"LinkToFileElsewhere",
                   [](const std::string& target, const std::string& outside) {
                       fs::create_symlink(outside + "/quorrel", target);
                   },
                   true},
        // Only the link is removed, so the write permission of the file it leads to does not matter.
        TargetCase{"LinkToReadOnlyFile",
                   [](const std::string& target, const std::string& outside) {
                       // The file is made read-only before linking, yet replacement is still
                       // expected.
                       fs::permissions(outside + "/quorrel", fs::perms::owner_read | fs::perms::owner_exec);
                       fs::create_symlink(outside + "/quorrel", target);
                   },
                   true},
        TargetCase{"LinkToLinkToFile",
                   [](const std::string& target, const std::string& outside) {
                       // A chain of two links that ends at a file is expected to be replaced.
                       fs::create_symlink(outside + "/quorrel", outside + "/quorrel-link");
                       fs::create_symlink(outside + "/quorrel-link", target);
                   },
                   true},
        TargetCase{"DanglingLink",
                   [](const std::string& target, const std::string& outside) {
                       // A link that leads to nothing is expected to stay as it is.
                       fs::create_symlink(outside + "/missing", target);
                   },
                   false},
        TargetCase{"LinkToFolder",
                   [](const std::string& target, const std::string& outside) {
                       // A link to a folder is expected to stay, like a folder.
                       fs::create_directory_symlink(outside + "/folder", target);
                   },
                   false},
        TargetCase{"LinkToItself",
                   [](const std::string& target, const std::string&) { fs::create_symlink(target, target); }, false}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

} // namespace
