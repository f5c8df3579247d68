// Whole files as byte strings: read at once, written at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// The file's bytes; empty where it cannot be opened or read (also one that another process has
// not made yet, or a process's file under /proc once the process has gone). Where an empty result
// must mean an empty file, compare its size.
std::string read_file(const std::filesystem::path &file);

// Replaces the file's contents with `bytes`; false where it cannot be written.
bool write_file(const std::filesystem::path &file, std::string_view bytes);

}  // namespace testsupport
