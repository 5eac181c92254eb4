#pragma once

#include <string>

// What the launcher hands to the desktop. User-interface thread.

// Opens a site address in the desktop's default handler, normally the player's web browser. The address is
// in the settings' encoding (UTF-8); a leading byte-order mark is dropped. Only http and https addresses
// are opened: a settings value must not be able to start a local program. False when the address was not
// handed over.
bool OpenInDefaultHandler(const std::string& ansiAddress);

// Opens the system's hosts file (/etc/hosts) in the desktop's default text editor, which runs on its own.
void OpenHostsFile();

// Gives the memory the process no longer uses back to the system.
void ReleaseMemory();
