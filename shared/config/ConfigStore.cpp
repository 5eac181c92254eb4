/*
 * Reads and writes single configuration values by key through the general SQLite helpers. Each
 * call passes the config table's fields and a condition that selects the key's row.
 */
#include "config/ConfigStore.h"

#include "config/ConfigFields.h"
#include "general.h"

namespace config {

std::string keyCondition(const char* key)
{
    // For the key "volume", the condition is key='volume'.
    return std::string("key='") + key + "'";
}

std::string readText(const char* key)
{
    return general::getSQLiteFieldStr(kDatabaseFile, kTable, configFields, "value_s", keyCondition(key).c_str());
}

int readInt(const char* key)
{
    return general::getSQLiteFieldInt(kDatabaseFile, kTable, configFields, "value_i", keyCondition(key).c_str());
}

bool writeText(const char* key, const std::string& value)
{
    return general::setSQLiteFieldStr(kDatabaseFile, kTable, configFields, "value_s", keyCondition(key).c_str(),
                                      value.c_str());
}

} // namespace config
