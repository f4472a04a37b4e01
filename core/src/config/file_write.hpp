// Replacing a file's contents so that no moment exists at which it is half written.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace vellix_core::config {

// Writes `text` to a new file in the same folder as `path` (the folder of the file it links
// to, for a symbolic link), flushes it to disk and renames it over the original, which keeps
// its permission bits and, where the process may set it, its owner. A failure leaves the
// original as it was; the Error::Config then holds the reason, e.g. "No space left on device".
[[nodiscard]] Result<void> replace_file_contents(const std::filesystem::path& path,
                                                 std::string_view text);

}  // namespace vellix_core::config
