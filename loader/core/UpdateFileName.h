#pragma once

#include <string>

// update.ini comes from the network, and each listed name becomes a file written next to the installed
// files. A name is accepted only when it stays inside the installation folder: not empty, not absolute,
// no drive letter, and no ".." piece, whether the pieces are separated by "/" or by a backslash.
bool IsFileNameInsideFolder(const std::string& name);
