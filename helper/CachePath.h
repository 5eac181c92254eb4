#pragma once

#include <string>

// Where a requested resource lives in the cache folder "res/".
class CachePath
{
public:
    // "res/" followed by the name, unchanged.
    static std::string forName(const std::string& strName);

    // False for a name that would resolve outside the cache folder: an absolute name (leading slash or
    // backslash), one that starts with a drive letter, one with a ".." piece between slashes or
    // backslashes, or one holding a NUL byte (the file calls would stop reading the name there).
    static bool isConfined(const std::string& strName);
};
