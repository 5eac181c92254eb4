#pragma once

#include <string>
#include <vector>

// Names of the files an update download writes, relative to the installation folder.

// The longest local name a download may use; a longer one fails that file.
constexpr std::size_t kMaxUpdateLocalNameLength = 255;

// "<fileName>.update": the downloaded file waiting for the updater, which installs it over fileName.
std::string UpdateDownloadLocalName(const std::string& fileName);

// "<localName>.part": the name a file is received under until it is complete and checked. It does not end
// in ".update", so a launcher ended in the middle of a download never leaves a file the updater installs.
std::string UpdateDownloadPartialName(const std::string& localName);

// Removes the partial files a download left when it was cut off, from the installation folder and from
// the folders of the listed files. Only entries whose names end in ".update.part" go, and a symbolic link
// is removed itself, never what it points to.
void UpdateDownloadRemovePartials(const std::vector<std::string>& fileNames);
