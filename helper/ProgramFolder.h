#pragma once

#include <string>

// The folder holding the running program's executable (symbolic links resolved), without a trailing
// slash; "." when it cannot be read. libnet.so is loaded from there.
std::string programFolder();
