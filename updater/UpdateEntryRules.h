#pragma once

#include <string>

// The rules by which the updater picks files to install. A downloaded file carries the name of the file
// it replaces with ".update" appended (libgeneral.so arrives as libgeneral.so.update).
namespace updater {

constexpr const char* kUpdateExtension = ".update";

// Names beginning with a dot are passed over (".", "..", hidden files, a file named just ".update").
bool isSkippedName(const std::string& name);

// The extension is the text from the last dot to the end, compared case-sensitively.
bool hasUpdateExtension(const std::string& name);

// The name with every occurrence of ".update" removed: a.update.b.update gives a.b.
std::string targetName(const std::string& updateName);

} // namespace updater
