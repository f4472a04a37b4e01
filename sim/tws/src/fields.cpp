// Field text: TWS's number spellings and the checked walk over a client's fields.
#include "sim/tws/src/fields.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace tws_sim {

// Converts values to and from the text of TWS fields. FieldWriter appends each value as text plus
// a NUL, with the numeric writers all ending in text(). FieldReader moves one cursor over a split
// message: every typed read goes through take(), then parses what it got. Bad input adds a
// violation and yields 0, false, an empty text or no value, so a reader can carry on to the end.
// The unset and infinite doubles are spelled out here because fmt would write them differently.
std::string number_text(double value) {
  if (value == unset_double) return std::string(unset_double_text);
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", value);
}

FieldWriter& FieldWriter::text(std::string_view value) {
  payload_.append(value);
  // The NUL ends the field, so an empty value still counts as one: integer(7).empty() gives "7",
  // NUL, NUL, which is two fields.
  payload_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::integer(long long value) { return text(fmt::format("{}", value)); }

FieldWriter& FieldWriter::number(double value) { return text(number_text(value)); }

FieldWriter& FieldWriter::number_or_unset(std::optional<double> value) {
  return value ? number(*value) : text(unset_double_text);
}

FieldWriter& FieldWriter::integer_or_unset(std::optional<long long> value) {
  return value ? integer(*value) : text(unset_int_text);
}

// The fields are held by reference, so the vector must outlive the reader.
FieldReader::FieldReader(std::string_view message_name, const std::vector<std::string>& fields)
    : name_(message_name), fields_(fields) {}

void FieldReader::violation(std::string text) { violations_.push_back(name_ + ": " + text); }

// Returns null past the end without moving the cursor. Callers then return their default and add
// no violation, since the gap is reported here.
const std::string* FieldReader::take(std::string_view name) {
  if (next_ >= fields_.size()) {
    // One line for the first missing field: the rest follow from it.
    if (!missing_reported_) {
      violation(fmt::format("missing field {} (message has {} fields)", name, fields_.size()));
      missing_reported_ = true;
    }
    return nullptr;
  }
  return &fields_[next_++];
}

std::string FieldReader::text(std::string_view name) {
  const std::string* f = take(name);
  return f ? *f : std::string();
}

long long FieldReader::integer(std::string_view name, bool required) {
  const std::string* f = take(name);
  if (!f) return 0;
  if (f->empty()) {
    if (required) violation(fmt::format("field {} is empty", name));
    return 0;
  }
  long long value = 0;
  const char* begin = f->data();
  const char* end = begin + f->size();
  // from_chars rejects a leading plus, so it is skipped. A lone "+" leaves nothing to parse and
  // fails below.
  if (*begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The ptr test catches trailing text such as "12x"; ec catches non-numbers and values too large
  // for long long.
  if (ec != std::errc() || ptr != end) {
    violation(fmt::format("field {} is not an integer: '{}'", name, *f));
    return 0;
  }
  return value;
}

std::optional<double> FieldReader::number(std::string_view name, bool required) {
  const std::string* f = take(name);
  if (!f) return std::nullopt;
  if (f->empty()) {
    if (required) violation(fmt::format("field {} is empty", name));
    return std::nullopt;
  }
  if (*f == "Infinity" || *f == "Infinite") return HUGE_VAL;
  if (*f == "-Infinity" || *f == "-Infinite") return -HUGE_VAL;
  if (*f == unset_double_text) return unset_double;
  double value = 0;
  const char* begin = f->data();
  const char* end = begin + f->size();
  if (*begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // from_chars accepts "nan", so it has to be refused separately.
  if (ec != std::errc() || ptr != end || std::isnan(value)) {
    violation(fmt::format("field {} is not a number: '{}'", name, *f));
    return std::nullopt;
  }
  return value;
}

bool FieldReader::flag(std::string_view name, bool when_empty) {
  const std::string* f = take(name);
  if (!f) return false;
  if (f->empty()) return when_empty;
  if (*f == "0") return false;
  if (*f == "1") return true;
  violation(fmt::format("field {} is not a boolean (0/1): '{}'", name, *f));
  return false;
}

void FieldReader::version(std::string_view name, long long expected) {
  const std::string* f = take(name);
  if (!f) return;
  // Compared as text, so "01" does not pass for 1.
  if (*f != std::to_string(expected)) {
    violation(fmt::format("field {} should be {}, got '{}'", name, expected, *f));
  }
}

void FieldReader::finish() {
  // With five fields and the cursor at 3, two are extra. An empty message leaves the cursor past
  // the end and reports nothing.
  if (next_ < fields_.size()) {
    violation(fmt::format("{} extra field(s) after the last one expected", fields_.size() - next_));
  }
}

}  // namespace tws_sim
