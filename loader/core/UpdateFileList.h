#pragma once

#include <map>
#include <string>
#include <vector>

class CIni;

// The sections and keys of update.ini, shared by the launcher that reads it and the release tool that
// writes it.
constexpr const char* kUpdateVersionSection = "Version";
constexpr const char* kUpdateVersionKey = "version";
constexpr const char* kUpdateFilesSection = "UpdateFiles";
constexpr const char* kUpdateDigestSection = "Sha256";
// A signed update may hand the installation the public key that signs the updates after it.
constexpr const char* kUpdateKeySection = "UpdateKey";
constexpr const char* kUpdateKeyKey = "key";

// The files an update lists.
struct UpdateFileList
{
    // Names relative to the installation folder, in ascending key order of [UpdateFiles].
    std::vector<std::string> files;
    // The [Sha256] digest of a listed name, 64 lower-case hex digits; entries for names not listed are
    // dropped.
    std::map<std::string, std::string> digests;

    // True when every listed name has a digest.
    bool AllFilesHaveDigests() const;
};

// Reads [UpdateFiles] and [Sha256] of ini. False, with list unchanged, when a listed name would leave
// the installation folder or any digest is malformed: such a list refuses the whole update.
bool ReadUpdateFileList(const CIni& ini, UpdateFileList& list);
