// JSON text of Boost.JSON values in our own compact and two-space pretty forms, with doubles in
// shortest round-trip form (100.0, never 1E2).
#include <charconv>
#include <cmath>

#include "platform/json.hpp"
#include "base/utf8.hpp"
#include "base/number_format.hpp"

namespace vellix_core::platform {
namespace {

namespace bj = boost::json;

// The 24-byte buffer holds the longest 64-bit value, the 20 characters of -9223372036854775808, so
// the conversion cannot run out of room. to_chars writes no terminator, which is why the append
// stops at res.ptr.
void append_integer(std::string& out, auto number) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, number);
  out.append(buf, res.ptr);
}

void newline_and_indent(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

// Recurses once per nesting level. `depth` is the level of the value itself: its children are
// indented at depth + 1 and its closing bracket at depth. An object with member a holding the
// array [1] thus puts "a" after two spaces, the 1 after four, and the two closing brackets after
// two and none.
void append_value(std::string& out, const bj::value& value, JsonStyle style, std::size_t depth) {
  const bool pretty = style == JsonStyle::pretty;
  switch (value.kind()) {
    case bj::kind::null: out += "null"; return;
    case bj::kind::bool_: out += value.get_bool() ? "true" : "false"; return;
    case bj::kind::int64: append_integer(out, value.get_int64()); return;
    case bj::kind::uint64: append_integer(out, value.get_uint64()); return;
    case bj::kind::double_: {
      const double d = value.get_double();
      // JSON has no spelling for NaN or the infinities, so they become null and do not read back
      // as numbers.
      if (std::isfinite(d)) {
        append_double(out, d);
      } else {
        out += "null";
      }
      return;
    }
    case bj::kind::string: {
      const bj::string& s = value.get_string();
      append_json_string(out, std::string_view(s.data(), s.size()));
      return;
    }
    case bj::kind::array: {
      const bj::array& array = value.get_array();
      out += '[';
      bool first = true;
      for (const bj::value& element : array) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline_and_indent(out, depth + 1);
        append_value(out, element, style, depth + 1);
      }
      // An empty array skips the line break, so it stays [] even in the pretty form.
      if (pretty && !array.empty()) newline_and_indent(out, depth);
      out += ']';
      return;
    }
    case bj::kind::object: {
      const bj::object& object = value.get_object();
      out += '{';
      bool first = true;
      for (const bj::key_value_pair& member : object) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline_and_indent(out, depth + 1);
        append_json_string(out, std::string_view(member.key().data(), member.key().size()));
        out += pretty ? ": " : ":";
        append_value(out, member.value(), style, depth + 1);
      }
      if (pretty && !object.empty()) newline_and_indent(out, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

// Each pass of the loop consumes at least one byte: a plain run, a multi-byte sequence, one bad
// byte or one escaped character.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      // Copy the longest run that needs no escaping in one go.
      std::size_t end = i + 1;
      while (end < text.size()) {
        const auto next = static_cast<unsigned char>(text[end]);
        if (next < 0x20 || next >= 0x80 || next == '"' || next == '\\') break;
        ++end;
      }
      out.append(text.data() + i, end - i);
      i = end;
      continue;
    }
    if (c >= 0x80) {
      // A text built in memory may hold bytes that are not UTF-8; writing them raw would
      // give output no strict reader accepts, so each bad byte becomes U+FFFD.
      const std::size_t len = utf8_sequence_length(text, i);
      // Stepping over a single byte lets decoding pick up again at the next one. The bytes E2 82
      // followed by the letter A give two U+FFFD and then the A.
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

// Adds to whatever `out` already holds, and writes no newline after the value in either style.
void append_json(std::string& out, const boost::json::value& value, JsonStyle style) {
  append_value(out, value, style, 0);
}

std::string write_json(const boost::json::value& value, JsonStyle style) {
  std::string out;
  append_json(out, value, style);
  return out;
}

}  // namespace vellix_core::platform
