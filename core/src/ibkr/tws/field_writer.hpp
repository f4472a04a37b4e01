// FieldWriter: builds one framed TWS request, field by field.
//
//   FieldWriter w;
//   w.add(17).add(1);                  // REQ_MANAGED_ACCTS, version 1
//   socket.send(w.frame());
//
// Numbers go out as TWS reads them back: integers in decimal, doubles in shortest
// round-trip form (amounts of an order in plain decimal, see amount()), booleans as 1/0, absent values as empty fields (TWS's "unset"). Text must
// be printable ASCII: a NUL would split the field and shift every field after it, so any
// other byte makes the whole request invalid (see bad_text()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellix_core::ibkr::tws {

class FieldWriter {
 public:
  FieldWriter();

  FieldWriter& add(std::string_view text);
  FieldWriter& add(const std::string& text) { return add(std::string_view(text)); }
  FieldWriter& add(const char* text) { return add(std::string_view(text)); }
  FieldWriter& add(std::int32_t value);
  FieldWriter& add(std::int64_t value);
  FieldWriter& add(double value);
  FieldWriter& add(bool value);
  FieldWriter& add(std::optional<double> value);
  FieldWriter& add(std::optional<std::int32_t> value);
  FieldWriter& empty() { return add(std::string_view{}); }
  // An amount in plain decimal, rounded to at most `decimals` (never an exponent: TWS reads
  // "1e-300" as an amount of its own); absent as an empty field.
  FieldWriter& amount(std::optional<double> value, int decimals);

  // The first text field holding a byte TWS cannot take, if any.
  const std::optional<std::string>& bad_text() const noexcept { return bad_text_; }
  // The whole framed message (length prefix included).
  const std::string& frame();

 private:
  std::string out_;
  std::optional<std::string> bad_text_;
};

}  // namespace vellix_core::ibkr::tws
