#pragma once

// The launcher's settings file cfgdata.s3db (in the working folder, the installation folder) must be
// readable before the launcher relies on it: a damaged file would otherwise give a blank start page and one
// error line per key read. When it exists and cannot be read, the player sees one message box that names
// the file and says what to do (start Zanthora again: the starter keeps the damaged file beside it and
// starts from a fresh copy), the log gets one line with SQLite's reason, and the result is false. A
// missing file, or one another program holds locked, passes: those are not known to be damaged.
//
// User-interface thread; the application object must exist.
bool CheckConfigFile();
