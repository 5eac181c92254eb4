#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace updater {

// One pass over a folder that puts every downloaded ".update" file in place of the file it replaces.
//
// For each entry, in byte order of the names: names beginning with a dot are skipped; every other entry's
// full path is printed on its own line; folders are not entered; an entry whose extension is ".update"
// replaces its target (the name without any ".update") when the target exists as a regular file that is
// not read-only, or as a symbolic link to a regular file (the link is replaced, the file it leads to is
// left as it is). The program running from the target is stopped first. The replacement is one
// rename over the target, so the target name never lacks a file.
class UpdateSwapper
{
public:
    // Stops the program running from the file of that name in the folder; called once per file about to
    // be replaced.
    using ProcessStopper = std::function<void(const std::string& fileName)>;

    UpdateSwapper(std::string folder, ProcessStopper stopProcess, std::ostream& out);

    // Returns the number of files replaced.
    int run();

private:
    bool replace(const std::string& updateName);

    std::string m_strFolder;
    ProcessStopper m_fnStopProcess;
    std::ostream& m_out;
};

} // namespace updater
