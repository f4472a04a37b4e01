// Strict JSON reading and exact JSON writing for everything the core library receives or
// prints; Boost.JSON values are the in-memory form.
//
// Reading:
//   JsonReader reader;                        // keep one per thread/connection: it reuses its
//   Result<boost::json::value> v = reader.read(text);   // buffers between calls
//   Result<boost::json::value> w = read_json(text);     // one-off convenience
//   reader.read(text, boost::json::storage_ptr(&arena)) // value memory from the caller's arena
// Both fail with Error::Json and a text such as "duplicate field `orderId` at line 1 column 40".
//
// What the reader refuses (Boost.JSON alone would accept the first two silently):
//   - an object with the same member twice ("duplicate field `name`");
//   - a number too large for a double, e.g. 1e400 ("number out of range");
//   - nesting deeper than the reader's max_depth (default 64) ("nested deeper than 64 levels");
//   - invalid UTF-8 inside strings and lone UTF-16 surrogate escapes such as "\ud800": refused,
//     never replaced, so a text is either exactly what was sent or the whole read fails;
//   - comments, trailing commas, anything after the value, an empty input.
// Numbers read correctly rounded (Boost.JSON 1.81 alone can be one unit off for long
// mantissas or large exponents), so every double the writer produces reads back the same.
// Integers that fit int64 read as int64, larger non-negative ones up to 2^64-1 as uint64, any
// other number as double (so an i64 decoder sees 1e3 or 2.0 as a double and can refuse it).
//
// Writing (any boost::json::value; object members in their stored order):
//   append_json(out, v, JsonStyle::compact)   // {"a":1,"b":[2]}
//   write_json(v, JsonStyle::pretty)          // {\n  "a": 1,\n  "b": [\n    2\n  ]\n}
// Empty containers are [] and {} in both styles. Doubles use the shortest round-trip text
// with a fraction part kept (100.0, 1.5, 1e20: never 1E2); non-finite doubles are written as
// null. Strings escape ", \, control characters (\b \f \n \r \t, others \u00XX) and nothing
// else; valid UTF-8 is written as it is, and each byte that is not part of valid UTF-8 (only
// possible in texts built in memory, never in what the reader returns) is written as U+FFFD,
// so the output is always valid JSON.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "base/result.hpp"

namespace vellix_core::platform {

enum class JsonStyle { compact, pretty };

inline constexpr std::size_t kDefaultJsonMaxDepth = 64;

// A strict JSON reader that keeps its working buffers between calls, so reading a stream of
// messages allocates only the resulting values. Not thread-safe: one reader per thread.
class JsonReader {
 public:
  explicit JsonReader(std::size_t max_depth = kDefaultJsonMaxDepth);
  ~JsonReader();
  JsonReader(JsonReader&&) noexcept;
  JsonReader& operator=(JsonReader&&) noexcept;
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // The one JSON value that `text` holds; the value owns its memory (default allocator) and
  // outlives the reader.
  [[nodiscard]] Result<boost::json::value> read(std::string_view text);
  // The same, the value's memory taken from `storage` (e.g. an arena the caller resets per
  // message); the value must then not outlive that memory resource.
  [[nodiscard]] Result<boost::json::value> read(std::string_view text,
                                                boost::json::storage_ptr storage);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One-off strict read with a fresh reader (same rules as JsonReader::read).
[[nodiscard]] Result<boost::json::value> read_json(std::string_view text);

// Appends `value` as JSON text to `out`.
void append_json(std::string& out, const boost::json::value& value, JsonStyle style);
// `value` as JSON text.
std::string write_json(const boost::json::value& value, JsonStyle style = JsonStyle::compact);
// Appends `text` as a quoted, escaped JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vellix_core::platform
