#pragma once

// The whole table layer: open a Database, describe a table as a Field array, read and write it through
// a Table.
#include "sql/Database.h"
#include "sql/Exception.h"
#include "sql/Field.h"
#include "sql/FieldSet.h"
#include "sql/Record.h"
#include "sql/RecordSet.h"
#include "sql/SqlText.h"
#include "sql/Table.h"
#include "sql/Value.h"
