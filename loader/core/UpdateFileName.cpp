/*
 * Refuses the empty name itself and leaves the path rules to StaysInsideFolder.
 */
#include "UpdateFileName.h"

#include "util/PathConfinement.h"

bool IsFileNameInsideFolder(const std::string& name)
{
    return !name.empty() && StaysInsideFolder(name);
}
