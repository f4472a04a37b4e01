#include "ibkr/tws/field_writer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/number_format.hpp"
#include "ibkr/tws/field_reader.hpp"

namespace vellix_core::ibkr::tws {

FieldWriter::FieldWriter() { out_.assign(4, '\0'); }

FieldWriter& FieldWriter::add(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Only the first offending field is kept. The unsigned cast makes bytes from 0x80 up compare
    // as large values even where char is signed.
    if ((u < 0x20 || u >= 0x7f) && !bad_text_) bad_text_ = quoted_field(text);
  }
  out_.append(text);
  out_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::add(std::int32_t value) {
  fmt::format_to(std::back_inserter(out_), "{}", value);
  out_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::add(std::int64_t value) {
  fmt::format_to(std::back_inserter(out_), "{}", value);
  out_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::add(double value) {
  // Infinity is spelled out because fmt would write "inf". NaN writes nothing before the NUL, so
  // it goes out as an empty field.
  if (std::isinf(value)) {
    out_.append(value > 0 ? "Infinity" : "-Infinity");
  } else if (!std::isnan(value)) {
    fmt::format_to(std::back_inserter(out_), "{}", value);
  }
  out_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::add(bool value) {
  out_.push_back(value ? '1' : '0');
  out_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::add(std::optional<double> value) { return value ? add(*value) : empty(); }

FieldWriter& FieldWriter::amount(std::optional<double> value, int decimals) {
  if (!value || !std::isfinite(*value)) return add(value);
  return add(std::string_view(format_plain_decimal(*value, decimals)));
}

FieldWriter& FieldWriter::add(std::optional<std::int32_t> value) {
  return value ? add(*value) : empty();
}

const std::string& FieldWriter::frame() {
  // The length leaves out its own four bytes: add(17).add(1) stores "17", NUL, "1", NUL, so n is
  // 5.
  const auto n = static_cast<std::uint32_t>(out_.size() - 4);
  out_[0] = static_cast<char>(n >> 24);
  out_[1] = static_cast<char>(n >> 16);
  out_[2] = static_cast<char>(n >> 8);
  out_[3] = static_cast<char>(n);
  return out_;
}

}  // namespace vellix_core::ibkr::tws
