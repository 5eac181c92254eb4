#pragma once

#include <filesystem>

// Empties folder and keeps the folder itself. Every entry named "desktop.ini" (any case) stays, at every
// level, and so does each subfolder that still holds one; everything else is deleted. A read-only entry is
// made writable first. Symbolic links are deleted as links and never followed, so nothing outside the
// folder is touched. A single entry that cannot be deleted is passed over. False when folder cannot be
// listed, true otherwise.
bool ClearFolderTree(const std::filesystem::path& folder);

// Deletes the Flash player's stored objects: every regular file named *.sol (any case) in root and its
// subfolders. Symbolic links are neither followed into nor deleted. Returns how many files were deleted.
int DeleteSolFiles(const std::filesystem::path& root);
