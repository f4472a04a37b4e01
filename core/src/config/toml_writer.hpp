// Pieces of TOML text shared by the config writer and the config reader's messages.
#pragma once

#include <string>
#include <string_view>

namespace vellix_core::config {

// `text` as a TOML basic string, quotes included, with every character TOML forbids raw
// (quote, backslash, control characters, DEL) escaped. `text` must be valid UTF-8.
std::string toml_basic_string(std::string_view text);

}  // namespace vellix_core::config
