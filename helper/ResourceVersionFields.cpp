/*
 * Defines the field array: a key role, two NOT NULL text columns, then the end role.
 */
#include "ResourceVersionFields.h"

sql::Field resourceVersionFields[] = {
    sql::Field(sql::FieldRole::Key),
    sql::Field("name", sql::FieldType::Text, sql::FieldFlags::NotNull),
    sql::Field("version", sql::FieldType::Text, sql::FieldFlags::NotNull),
    sql::Field(sql::FieldRole::End),
};
