#pragma once

#include "sql/Field.h"

// The definition of table config in cfgdata.s3db: _ID, key, value_i, value_s, then the end marker.
// Every configuration access passes this array.
extern sql::Field configFields[];
