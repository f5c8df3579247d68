// Files changed the way a boot partition needs: the new contents written beside the old file,
// flushed and renamed over it, so that a failure at any point (a full disk, a read-only file
// system, power lost) leaves the old file or the new one, never a mixture.
//
// Thread-safety: plain functions; two processes changing the same file at once are not guarded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lcdhat/error.h"

namespace lcdhat::setup {

// The file's bytes; none where it does not exist; io where it cannot be read (or is a folder),
// too_large beyond `limit` bytes.
Result<std::optional<std::string>> read_file(const std::filesystem::path &file, std::size_t limit);

// Writes `bytes` to a new file beside `file`, flushes it to the disk, renames it over `file`
// and flushes the folder. On failure the new file is removed again and `file` is as it was.
Result<void> replace_file(const std::filesystem::path &file, std::string_view bytes);

// Removes the file (where it exists) and flushes its folder.
Result<void> remove_file(const std::filesystem::path &file);

}  // namespace lcdhat::setup
