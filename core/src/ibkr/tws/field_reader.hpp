// FieldReader: typed reads over the fields of one TWS message, in wire order.
//
//   FieldReader r(fields, "ORDER_STATUS");      // fields[0] is the message id
//   r.skip("msgId");
//   status.order_id = r.int32("orderId");
//   ...
//   if (!r.finish()) return r.error();          // a bad field, or fields left over
//
// The first failure sticks: later reads return zero values without looking at the message,
// so a decoder reads straight through and checks once at the end. A count read is bounded by
// the fields left, so a corrupt count never drives a long loop or a large allocation.
// TWS writes an unset number as the largest int or double; the *_or_unset reads turn those
// (and empty fields) into absent values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ibkr/tws/tws_error.hpp"

namespace vellix_core::ibkr::tws {

class FieldReader {
 public:
  FieldReader(std::span<const std::string_view> fields, std::string_view message_name) noexcept
      : fields_(fields), message_(message_name) {}

  std::string_view view(const char* name);
  std::string text(const char* name) { return std::string(view(name)); }
  void skip(const char* name) { view(name); }

  // Empty reads as 0, as TWS itself reads it.
  std::int32_t int32(const char* name);
  std::int64_t int64(const char* name);
  double number(const char* name);  // an unset sentinel reads as 0
  // Empty or an unset sentinel reads as absent.
  std::optional<std::int32_t> int32_or_unset(const char* name);
  std::optional<double> number_or_unset(const char* name);
  // A quantity (TWS's decimal): empty or a sentinel reads as 0.
  double decimal(const char* name);
  // "1" true, "0" or empty false.
  bool boolean(const char* name);
  // A repeat count of items of `fields_each` fields: at least 0 and no more than the fields
  // left can hold.
  std::size_t count(const char* name, std::size_t fields_each);

  // Fails the read of a field with a reason of the decoder's own (a bad message version).
  void fail(const char* name, std::string_view reason);

  bool ok() const noexcept { return !failed_; }
  std::size_t remaining() const noexcept { return failed_ ? 0 : fields_.size() - next_; }
  // True when every field was read and none failed; otherwise records why.
  [[nodiscard]] bool finish();
  // "malformed OPEN_ORDER message: field 37 (goodTillDate): not a number: \"x\"".
  TwsError error() const { return TwsError{TwsError::Cause::malformed, error_}; }

 private:
  std::optional<std::string_view> take(const char* name);
  void fail_at(std::size_t index, const char* name, std::string_view reason);

  std::span<const std::string_view> fields_;
  std::string_view message_;
  std::size_t next_ = 0;
  bool failed_ = false;
  std::string error_;
};

// A field's text as an error message shows it: quoted, cut to a readable length, bytes
// outside printable ASCII as \xNN.
std::string quoted_field(std::string_view text);

}  // namespace vellix_core::ibkr::tws
