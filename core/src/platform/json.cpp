// The strict JSON reader: Boost.JSON's basic_parser driving a value_stack, with duplicate
// members, non-finite numbers and excessive depth refused.
#include "platform/json.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/value_stack.hpp>
#include <fmt/format.h>

namespace vellix_core::platform {
namespace {

namespace bj = boost::json;

// Builds the value like Boost.JSON's own parser does, and also keeps the keys of every open
// object, because value_stack silently keeps the last of two equal keys: each object's keys
// are checked for repeats when it closes.
struct StrictHandler {
  static constexpr std::size_t max_object_size = bj::object::max_size();
  static constexpr std::size_t max_array_size = bj::array::max_size();
  static constexpr std::size_t max_key_size = bj::string::max_size();
  static constexpr std::size_t max_string_size = bj::string::max_size();

  bj::value_stack stack;
  // Keys of all open objects back to back; key_ends[i] is where key i ends in key_text.
  std::string key_text;
  std::vector<std::size_t> key_ends;
  // For each open object, how many entries of key_ends were there when it began.
  std::vector<std::size_t> object_starts;
  // Hash slots of the duplicate check, reused between objects.
  static constexpr std::size_t kEmptySlot = static_cast<std::size_t>(-1);
  std::vector<std::size_t> table;
  // The number so far when the parser delivers it in parts.
  std::string number_text;
  // Why the handler refused the input; empty when the parser itself found the fault.
  std::string refusal;

  void reset() {
    // One giant message must not pin its memory for the life of the reader.
    constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
    if (key_text.capacity() > kKeptCapacity) std::string().swap(key_text);
    if (key_ends.capacity() > kKeptCapacity / sizeof(std::size_t)) {
      std::vector<std::size_t>().swap(key_ends);
    }
    if (table.capacity() > kKeptCapacity / sizeof(std::size_t)) {
      std::vector<std::size_t>().swap(table);
    }
    key_text.clear();
    key_ends.clear();
    object_starts.clear();
    number_text.clear();
    refusal.clear();
    stack.reset();
  }

  bool refuse(bj::error_code& ec, std::string why) {
    refusal = std::move(why);
    // Any code will do: the text above is what the caller reports.
    ec = bj::error::syntax;
    return false;
  }

  std::string_view key_at(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : key_ends[i - 1];
    return std::string_view(key_text).substr(begin, key_ends[i] - begin);
  }

  // The first key, in document order, that repeats an earlier key of the object whose keys
  // start at index `first`; nullopt when all differ. Small objects (the usual case) compare
  // pairwise; larger ones use an open-addressing table kept between calls, so the check is
  // linear and allocation-free once warm.
  std::optional<std::string_view> first_repeated_key(std::size_t first) {
    const std::size_t count = key_ends.size() - first;
    if (count <= 16) {
      for (std::size_t i = first + 1; i < key_ends.size(); ++i) {
        for (std::size_t j = first; j < i; ++j) {
          if (key_at(i) == key_at(j)) return key_at(i);
        }
      }
      return std::nullopt;
    }
    std::size_t slots = 64;
    while (slots < 2 * count) slots *= 2;
    table.assign(slots, kEmptySlot);
    for (std::size_t i = first; i < key_ends.size(); ++i) {
      const std::string_view key = key_at(i);
      std::size_t slot = std::hash<std::string_view>{}(key) & (slots - 1);
      while (table[slot] != kEmptySlot) {
        if (key_at(table[slot]) == key) return key;
        slot = (slot + 1) & (slots - 1);
      }
      table[slot] = i;
    }
    return std::nullopt;
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_object_begin(bj::error_code&) {
    object_starts.push_back(key_ends.size());
    return true;
  }

  bool on_object_end(std::size_t n, bj::error_code& ec) {
    const std::size_t first = object_starts.back();
    object_starts.pop_back();
    if (auto repeated = first_repeated_key(first)) {
      return refuse(ec, fmt::format("duplicate field `{}`", *repeated));
    }
    stack.push_object(n);
    key_text.resize(first == 0 ? 0 : key_ends[first - 1]);
    key_ends.resize(first);
    return true;
  }

  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t n, bj::error_code&) {
    stack.push_array(n);
    return true;
  }

  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    key_text.append(s.data(), s.size());
    stack.push_chars(s);
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    key_text.append(s.data(), s.size());
    key_ends.push_back(key_text.size());
    stack.push_key(s);
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_string(s);
    return true;
  }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_text.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view, bj::error_code&) {
    number_text.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
    number_text.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double approximate, bj::string_view s, bj::error_code& ec) {
    std::string_view text(s.data(), s.size());
    if (!number_text.empty()) {
      number_text.append(s.data(), s.size());
      text = number_text;
    }
    const std::optional<double> d = exact_double(approximate, text);
    number_text.clear();
    // Boost.JSON turns 1e400 into infinity; a price or quantity of infinity is never meant.
    if (!d) return refuse(ec, "number out of range");
    stack.push_double(*d);
    return true;
  }

  // Boost.JSON 1.81 scales the mantissa by an inexact power of ten, so long mantissas and
  // large exponents can come out one unit off (1.7e67, 123456789012345678901234): the text
  // our writer produces would then not read back to the same number. Its result is exact
  // when the mantissa has at most 15 digits and there is no exponent (a single correctly
  // rounded division by an exact power of ten); anything else is converted again from the
  // number's text. Empty when the number is beyond the double range.
  static std::optional<double> exact_double(double approximate, std::string_view text) {
    if (text.size() <= 16 && text.find_first_of("eE") == std::string_view::npos) {
      return approximate;
    }
    double exact = 0.0;
    const auto [end, errc] = std::from_chars(text.data(), text.data() + text.size(), exact);
    if (errc == std::errc::result_out_of_range) {
      // Too small to be anything but zero, or too large for a double.
      if (std::fabs(approximate) < 1.0) return text.front() == '-' ? -0.0 : 0.0;
      return std::nullopt;
    }
    if (errc != std::errc() || end != text.data() + text.size()) return approximate;
    return exact;
  }
  bool on_bool(bool b, bj::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(bj::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

bj::parse_options strict_options(std::size_t max_depth) {
  bj::parse_options options;
  options.max_depth = max_depth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = false;
  return options;
}

// "line L column C" of byte `offset` (both counted from 1), computed only for error texts.
std::string position_text(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("line {} column {}", line, offset - line_start + 1);
}

std::string parser_fault_text(const bj::error_code& ec, std::string_view text, std::size_t offset,
                              std::size_t max_depth) {
  if (ec == bj::error::too_deep) return fmt::format("nested deeper than {} levels", max_depth);
  if (ec == bj::error::incomplete) return "unexpected end of input";
  if (ec == bj::error::extra_data) return "unexpected data after the JSON value";
  if (ec == bj::error::illegal_leading_surrogate || ec == bj::error::illegal_trailing_surrogate) {
    return "invalid \\u escape (lone UTF-16 surrogate)";
  }
  if (ec == bj::error::syntax && offset < text.size() &&
      static_cast<unsigned char>(text[offset]) >= 0x80) {
    return "invalid UTF-8";
  }
  if (ec == bj::error::syntax && offset < text.size() && text[offset] == '"') {
    // The parser stops at the closing quote after a lone high surrogate such as "\ud800".
    return "invalid \\u escape (lone UTF-16 surrogate)";
  }
  if (ec == bj::error::syntax) return "syntax error";
  return ec.message();
}

}  // namespace

struct JsonReader::Impl {
  explicit Impl(std::size_t depth)
      : max_depth(depth), parser(strict_options(depth)) {}

  std::size_t max_depth;
  bj::basic_parser<StrictHandler> parser;
};

JsonReader::JsonReader(std::size_t max_depth) : impl_(std::make_unique<Impl>(max_depth)) {}
JsonReader::~JsonReader() = default;
JsonReader::JsonReader(JsonReader&&) noexcept = default;
JsonReader& JsonReader::operator=(JsonReader&&) noexcept = default;

Result<boost::json::value> JsonReader::read(std::string_view text) { return read(text, {}); }

Result<boost::json::value> JsonReader::read(std::string_view text,
                                            boost::json::storage_ptr storage) {
  auto& parser = impl_->parser;
  auto& handler = parser.handler();
  parser.reset();
  handler.reset();
  handler.stack.reset(std::move(storage));
  bj::error_code ec;
  std::size_t consumed = 0;
  try {
    consumed = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && consumed < text.size()) ec = bj::error::extra_data;
    if (!ec) {
      bj::value result = handler.stack.release();
      // Let go of the caller's memory resource: it may be gone by the next read.
      handler.stack.reset();
      return result;
    }
  } catch (const std::exception& e) {
    // Allocation failures and Boost.JSON's size limits; the next read resets everything.
    handler.reset();
    return Error::json(fmt::format("cannot read JSON: {}", e.what()));
  }
  std::string why = handler.refusal.empty()
                        ? parser_fault_text(ec, text, consumed, impl_->max_depth)
                        : std::move(handler.refusal);
  handler.reset();
  return Error::json(fmt::format("{} at {}", why, position_text(text, consumed)));
}

Result<boost::json::value> read_json(std::string_view text) {
  JsonReader reader;
  return reader.read(text);
}

}  // namespace vellix_core::platform
