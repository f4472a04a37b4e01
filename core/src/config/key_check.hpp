// The keys a config file may hold, and what to say of the others: a key that may be a limit
// left off refuses the file, any other unknown or misplaced key is a warning.
#pragma once

#include <string>
#include <vector>

#include <toml++/toml.h>

namespace vellix_core::config {

struct KeyFinding {
  // True when the file must not load: the key may be a limit that would silently be none.
  bool refuses = false;
  // "unknown key them in [tui]; did you mean theme?"
  std::string text;
  toml::source_position where;
};

// Every unknown or misplaced key of the document, in the order they stand in the file.
std::vector<KeyFinding> check_keys(const toml::table& root);

}  // namespace vellix_core::config
