#include "sql/Field.h"

#include <gtest/gtest.h>

#include "config/ConfigFields.h"

using sql::Field;
using sql::FieldFlags;
using sql::FieldRole;
using sql::FieldType;

TEST(FieldTest, ConstructorsGiveTheirFixedShapes)
{
    const Field key(FieldRole::Key);
    EXPECT_EQ(key.name(), "_ID");
    EXPECT_EQ(key.role(), FieldRole::Key);
    EXPECT_EQ(key.type(), FieldType::Integer);
    EXPECT_EQ(key.flags(), FieldFlags::PrimaryKey);
    EXPECT_EQ(key.index(), -1);

    const Field end(FieldRole::End);
    EXPECT_EQ(end.name(), "");
    EXPECT_EQ(end.role(), FieldRole::End);
    EXPECT_EQ(end.type(), FieldType::Undefined);
    EXPECT_EQ(end.flags(), FieldFlags::None);

    const Field plain("name", FieldType::Text);
    EXPECT_EQ(plain.role(), FieldRole::Ordinary);
    EXPECT_EQ(plain.flags(), FieldFlags::None);
    EXPECT_EQ(plain.index(), -1);

    const Field odd(FieldRole::Ordinary);
    EXPECT_EQ(odd.name(), "");
    EXPECT_EQ(odd.type(), FieldType::Undefined);
}

TEST(FieldTest, ConfigFieldsDescribeTheConfigTable)
{
    const char* names[] = {"_ID", "key", "value_i", "value_s"};
    const FieldType types[] = {FieldType::Integer, FieldType::Text, FieldType::Integer, FieldType::Text};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(configFields[i].name(), names[i]);
        EXPECT_EQ(configFields[i].type(), types[i]);
        EXPECT_EQ(configFields[i].role(), i == 0 ? FieldRole::Key : FieldRole::Ordinary);
    }
    EXPECT_EQ(configFields[4].role(), FieldRole::End);
}
