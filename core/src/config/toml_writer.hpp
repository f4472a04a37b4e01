// Pieces of TOML text shared by the config writer and the config reader's messages.
#pragma once

#include <string>
#include <string_view>

namespace vellix_core::config {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// `text` as a TOML basic string, quotes included, with every character TOML forbids raw
// (quote, backslash, control characters, DEL) escaped. `text` must be valid UTF-8.
std::string toml_basic_string(std::string_view text);

}  // namespace vellix_core::config
