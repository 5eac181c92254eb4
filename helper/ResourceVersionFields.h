#pragma once

#include "sql/Field.h"

// The definition of table resource_version in resdata.s3db: _ID, name (the cache path), version, then the
// end marker.
extern sql::Field resourceVersionFields[];
