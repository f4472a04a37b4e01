// The screen's one write to the configuration file: the `watchlist` line of [tui], rewritten
// in place so that comments, layout and every other key stay exactly as the user wrote them.
//
//   auto text = with_watchlist(old_text, {"AAPL", "MSFT"});   // the new file's text
//   save_watchlist(path, {"AAPL", "MSFT"});                     // the same, written atomically
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vellix_core::config {

// `text` with [tui]'s watchlist set to `symbols`: the array replaced where it stands (a
// multi-line array becomes one line; a comment after it stays), or, without one, a new line
// right under [tui] (and a new [tui] table at the end without that). The result is read back
// and must hold `symbols` and every other value of `text` unchanged; anything else, a file
// that does not parse included, is an Error::Config and nothing to write.
[[nodiscard]] Result<std::string> with_watchlist(std::string_view text,
                                                 const std::vector<std::string>& symbols);

// Rewrites the file at `path` with with_watchlist(), through replace_file_contents(), and
// leaves it mode 0600 as the loader does for a file that may hold credentials.
[[nodiscard]] Result<void> save_watchlist(const std::filesystem::path& path,
                                          const std::vector<std::string>& symbols);

}  // namespace vellix_core::config
