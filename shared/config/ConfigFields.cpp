/*
 * Column list of the config table, opened by a key-role field and closed by an end-role entry.
 */
#include "config/ConfigFields.h"

sql::Field configFields[] = {
    sql::Field(sql::FieldRole::Key),
    sql::Field("key", sql::FieldType::Text, sql::FieldFlags::NotNull),
    sql::Field("value_i", sql::FieldType::Integer, sql::FieldFlags::NotNull),
    sql::Field("value_s", sql::FieldType::Text, sql::FieldFlags::NotNull),
    sql::Field(sql::FieldRole::End),
};
