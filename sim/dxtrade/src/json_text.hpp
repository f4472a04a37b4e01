// Compact JSON text the way the platform's Java back end writes it: doubles in their shortest
// round-trip form with ".0" kept on whole numbers (100.0, 178.53), integers as integers,
// non-ASCII text as raw UTF-8. Boost.JSON's own writer would say 1.7853E2.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace dxtrade_sim {

std::string to_json_text(const boost::json::value& value);
void append_json_text(std::string& out, const boost::json::value& value);
void append_json_string(std::string& out, std::string_view text);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace dxtrade_sim
