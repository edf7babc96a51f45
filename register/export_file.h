// The file system calls that the export needs and the standard library does not offer.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace vorn {

// Creates a file that did not exist (never opening an existing one) for writing in binary.
// nullptr when it exists or cannot be created; `error` then says why.
std::FILE* CreateNewFile(const std::filesystem::path& file, std::string& error);

// Whether both names lead to one and the same file (links and other spellings included).
// False when either does not exist.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Makes what was written to the file durable. False on failure.
bool FlushToDisk(std::FILE* file);

}  // namespace vorn
