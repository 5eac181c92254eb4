#pragma once

#include <string>

// Names from outside (a request on the resource port, a file list from the web server) become file names
// under a folder of ours. Such a name stays inside that folder only when it is relative: no leading slash
// or backslash, no drive letter ("C:..." names a drive on the system the files were made for), no ".."
// piece whether the pieces are separated by "/" or by a backslash, and no NUL byte (the file calls would
// stop reading the name there). An empty name passes; callers that need a file name refuse it themselves.
bool StaysInsideFolder(const std::string& name);
