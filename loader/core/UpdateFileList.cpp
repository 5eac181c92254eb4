/*
 * Turns the [UpdateFiles] and [Sha256] sections of a parsed update.ini into an UpdateFileList.
 * Each name must pass IsFileNameInsideFolder, and each digest is validated and lower-cased by
 * NormaliseDigest. Only digests whose name appears among the collected files are kept. The list is
 * built locally and moved into the caller's only after both sections pass, so any refusal leaves
 * the caller's list as it was.
 */
#include "UpdateFileList.h"

#include <cctype>

#include "CIni.h"
#include "UpdateFileName.h"

namespace {

constexpr std::size_t kDigestLength = 64;

// A digest as update.ini may write it, in either case; the kept form is lower-case.
bool NormaliseDigest(const std::string& text, std::string& digest)
{
    // Exactly 64 characters, the hex length of a SHA-256 digest; 63 or 65 refuse the whole update.
    if (text.size() != kDigestLength) {
        return false;
    }
    digest.clear();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isxdigit(c) == 0) {
            return false;
        }
        digest += static_cast<char>(std::tolower(c));
    }
    return true;
}

} // namespace

bool UpdateFileList::AllFilesHaveDigests() const
{
    for (const std::string& name : files) {
        if (digests.count(name) == 0) {
            return false;
        }
    }
    return true;
}

bool ReadUpdateFileList(const CIni& ini, UpdateFileList& list)
{
    UpdateFileList collected;
    std::string key;
    std::string name;
    const int fileCount = ini.GetKeyCount(kUpdateFilesSection);
    for (int i = 0; i < fileCount; ++i) {
        ini.GetEntryAt(kUpdateFilesSection, i, key, name);
        if (!IsFileNameInsideFolder(name)) {
            return false;
        }
        collected.files.push_back(name);
    }
    std::string text;
    const int digestCount = ini.GetKeyCount(kUpdateDigestSection);
    for (int i = 0; i < digestCount; ++i) {
        ini.GetEntryAt(kUpdateDigestSection, i, name, text);
        std::string digest;
        if (!NormaliseDigest(text, digest)) {
            return false;
        }
        // A digest for a name absent from [UpdateFiles] is dropped without refusing the update; if
        // the section gives one name twice, the later digest wins.
        for (const std::string& listed : collected.files) {
            if (listed == name) {
                collected.digests[name] = digest;
                break;
            }
        }
    }
    list = std::move(collected);
    return true;
}
