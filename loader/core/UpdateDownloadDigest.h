#pragma once

#include <string>

// The SHA-256 of a file's content as 64 lower-case hex digits; empty when the file cannot be read.
std::string UpdateDownloadSha256(const std::string& path);
