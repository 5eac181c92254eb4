#pragma once

#include <string>
#include <utility>
#include <vector>

namespace loadertest {

// Creates a configuration database at path, as the installation writes it: table config with one row
// per (key, value_s) pair.
void CreateConfigDb(const std::string& path, const std::vector<std::pair<std::string, std::string>>& rows);
// value_s of key, read with SQLite directly; "<no row>" when the key has no row.
std::string ReadConfigText(const std::string& path, const std::string& key);

} // namespace loadertest
