/*
 * Builds a cache path from a resource name and checks, through StaysInsideFolder, that the name
 * stays inside the folder.
 */
#include "CachePath.h"

#include "util/PathConfinement.h"

std::string CachePath::forName(const std::string& strName)
{
    return "res/" + strName;
}

bool CachePath::isConfined(const std::string& strName)
{
    return StaysInsideFolder(strName);
}
