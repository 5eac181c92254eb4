/*
 * Checks that UpdateDownloadSha256 returns a file's digest as lower-case hexadecimal text for an
 * empty, a three-byte and a million-byte file, and returns an empty string when the path is
 * missing or names a folder.
 */
#include "UpdateDownloadDigest.h"

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

TEST(UpdateDownloadDigestTest, KnownDigestsAndAnUnreadableFile)
{
    TempDir dir;
    writeFile(dir.file("empty"), "");
    writeFile(dir.file("abc"), "abc");
    // Larger than one read, so that the pieces are chained: one million times 'a'.
    writeFile(dir.file("million"), std::string(1000000, 'a'));
    EXPECT_EQ(UpdateDownloadSha256(dir.file("empty")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(UpdateDownloadSha256(dir.file("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(UpdateDownloadSha256(dir.file("million")),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(UpdateDownloadSha256(dir.file("missing")), "");
    // Opening the folder itself as a file fails in the same way as a missing file does.
    EXPECT_EQ(UpdateDownloadSha256(dir.path()), "");
}

} // namespace
