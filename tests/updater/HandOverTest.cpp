/*
 * Tests the updater's hand-over decisions on a temporary folder. It checks which finished .update
 * files count as pending. It checks how decidePending moves between None, HandOver, Report and
 * KeepInstalled as the pending set and the leftover record change. It also checks that FolderLock
 * admits one holder at a time. Each test gets its own TempDir, which is removed afterwards.
 */
#include "HandOver.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::fileExists;
using testsupport::TempDir;
using testsupport::writeFile;
using updater::PendingAction;

namespace {

class HandOverTest : public ::testing::Test
{
protected:
    std::string file(const std::string& name) const { return m_dir.file(name); }
    PendingAction decide()
    {
        // Cleared first, so m_names holds only what this call leaves in it.
        m_names.clear();
        return updater::decidePending(m_dir.path(), m_names);
    }

    TempDir m_dir;
    std::vector<std::string> m_names;
};

TEST_F(HandOverTest, PendingFilesAreTheFinishedUpdateFilesAtTheTop)
{
    // Only the two regular top-level files ending in .update are expected. The partial download,
    // the hidden name, the nested file, the folder and the symlink are left out. The result is in
    // name order although zz was written first.
    writeFile(file("zz.dat.update"), "z");
    writeFile(file("aa.dat.update"), "a");
    writeFile(file("aa.dat.update.part"), "partial");
    writeFile(file(".hidden.update"), "hidden");
    writeFile(file("plain.dat"), "plain");
    fs::create_directory(file("sub"));
    writeFile(file("sub/inner.update"), "inner");
    fs::create_directory(file("folder.update"));
    fs::create_symlink(file("plain.dat"), file("link.update"));

    EXPECT_EQ(updater::pendingUpdates(m_dir.path()), (std::vector<std::string>{"aa.dat.update", "zz.dat.update"}));
}

TEST_F(HandOverTest, ASetIsHandedOverUntilACompletePassLeftItThenReportedOnce)
{
    // An empty folder gives None.
    EXPECT_EQ(decide(), PendingAction::None);

    // Files of an install that did not end: handed over, as often as the launcher starts.
    writeFile(file("loader.update"), "new");
    writeFile(file("locked.dat.update"), "new");
    EXPECT_EQ(decide(), PendingAction::HandOver);
    EXPECT_EQ(m_names, (std::vector<std::string>{"loader.update", "locked.dat.update"}));
    // With no record, a second decision hands over again, as each launcher start would.
    EXPECT_EQ(decide(), PendingAction::HandOver);

    // A complete pass installed one and could not install the other: logged once, then kept quietly.
    fs::remove(file("loader.update"));
    // After loader.update is gone, recording captures what a complete pass left: only
    // locked.dat.update.
    updater::recordLeftovers(m_dir.path());
    EXPECT_EQ(decide(), PendingAction::Report);
    EXPECT_EQ(m_names, std::vector<std::string>{"locked.dat.update"});
    updater::markLeftoversReported(m_dir.path());
    EXPECT_EQ(decide(), PendingAction::KeepInstalled);
    EXPECT_EQ(decide(), PendingAction::KeepInstalled);

    // The set changes: a new download of the same name, or a file more. Handed over again.
    writeFile(file("locked.dat.update.part"), "newer");
    // Same name, new content. The expected HandOver means this must count as a different set from
    // the recorded one.
    fs::rename(file("locked.dat.update.part"), file("locked.dat.update"));
    EXPECT_EQ(decide(), PendingAction::HandOver);
    updater::recordLeftovers(m_dir.path());
    EXPECT_EQ(decide(), PendingAction::Report);
    writeFile(file("libgeneral.so.update"), "new");
    EXPECT_EQ(decide(), PendingAction::HandOver);

    // Nothing left: the record goes.
    fs::remove(file("locked.dat.update"));
    fs::remove(file("libgeneral.so.update"));
    EXPECT_EQ(decide(), PendingAction::None);
    // Once nothing is pending, the record file is expected to be deleted.
    EXPECT_FALSE(fileExists(file(updater::kLeftoverFile)));
    writeFile(file("x.update"), "x");
    EXPECT_EQ(decide(), PendingAction::HandOver);
    fs::remove(file("x.update"));
    // Recording with nothing pending is expected to write no record.
    updater::recordLeftovers(m_dir.path());
    EXPECT_FALSE(fileExists(file(updater::kLeftoverFile)));
}

TEST_F(HandOverTest, TheFolderLockIsHeldByOneAtATime)
{
    updater::FolderLock first;
    updater::FolderLock second;
    // While first holds the lock, tryLock by second fails. After unlock, lock by second succeeds,
    // and first is then refused.
    ASSERT_TRUE(first.tryLock(m_dir.path()));
    EXPECT_TRUE(first.held());
    EXPECT_FALSE(second.tryLock(m_dir.path()));
    EXPECT_FALSE(second.held());
    first.unlock();
    EXPECT_TRUE(second.lock(m_dir.path()));
    EXPECT_FALSE(first.tryLock(m_dir.path()));
    // The lock file is hidden: never pending, never installed.
    EXPECT_TRUE(fileExists(file(updater::kUpdateLockFile)));
    EXPECT_TRUE(updater::pendingUpdates(m_dir.path()).empty());

    updater::FolderLock nowhere;
    // A folder that does not exist is expected to make tryLock return false.
    EXPECT_FALSE(nowhere.tryLock(m_dir.file("missing-folder")));
}

} // namespace
