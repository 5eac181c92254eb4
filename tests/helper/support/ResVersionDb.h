#pragma once

#include <string>
#include <utility>
#include <vector>

namespace restest {

using VersionRows = std::vector<std::pair<std::string, std::string>>; // name, version

// Creates the database file with table resource_version(_ID, name, version) holding the rows, in order.
void createVersionStore(const std::string& file, const VersionRows& rows);
// Creates the database file with the configuration table config(_ID, key, value_i, value_s), empty.
void createConfigTable(const std::string& file);
// The rows of resource_version in _ID order; throws when the file or table cannot be read.
VersionRows readVersionRows(const std::string& file);
// Runs SQL on a database file (created when missing), as an installation tool would; throws with
// SQLite's message on failure.
void execSql(const std::string& file, const std::string& sql);

} // namespace restest
