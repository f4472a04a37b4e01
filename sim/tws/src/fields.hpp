// Field text both ways: FieldWriter builds a payload as TWS writes numbers and flags;
// FieldReader walks a client message's fields by name and kind, noting every field that
// is missing, extra or malformed as a protocol violation instead of failing.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tws_sim {

// TWS's texts for "no value": Java's Integer.MAX_VALUE and Double.MAX_VALUE.
inline constexpr std::string_view unset_int_text = "2147483647";
inline constexpr std::string_view unset_double_text = "1.7976931348623157E308";
inline constexpr double unset_double = std::numeric_limits<double>::max();
inline constexpr int unset_int = std::numeric_limits<int>::max();

class FieldWriter {
 public:
  FieldWriter& text(std::string_view value);
  FieldWriter& integer(long long value);
  FieldWriter& flag(bool value) { return integer(value ? 1 : 0); }
  // Shortest text that reads back to the same double; unset_double as TWS spells it.
  FieldWriter& number(double value);
  // Like number(), for optional values: absent goes out as TWS's unset text.
  FieldWriter& number_or_unset(std::optional<double> value);
  FieldWriter& integer_or_unset(std::optional<long long> value);
  FieldWriter& empty() { return text(""); }

  const std::string& payload() const { return payload_; }
  std::string take() { return std::move(payload_); }

 private:
  std::string payload_;
};

std::string number_text(double value);

class FieldReader {
 public:
  // fields: the whole message, id first; reading starts after the id.
  FieldReader(std::string_view message_name, const std::vector<std::string>& fields);

  bool more() const { return next_ < fields_.size(); }

  std::string text(std::string_view name);
  // Empty reads as 0 unless required (ids, counts that decide the layout).
  long long integer(std::string_view name, bool required = false);
  // Empty reads as absent; "Infinity" and TWS's max-double text are accepted.
  std::optional<double> number(std::string_view name, bool required = false);
  // 0, 1 or empty (read as when_empty).
  bool flag(std::string_view name, bool when_empty = false);
  // The message-version field: must hold exactly `expected`.
  void version(std::string_view name, long long expected);

  // Call once the layout is read: anything left over is a violation.
  void finish();

  const std::vector<std::string>& violations() const { return violations_; }
  void violation(std::string text);

 private:
  const std::string* take(std::string_view name);

  std::string name_;
  const std::vector<std::string>& fields_;
  std::size_t next_ = 1;
  bool missing_reported_ = false;
  std::vector<std::string> violations_;
};

}  // namespace tws_sim
