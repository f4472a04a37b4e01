// Reading the members of a parsed JSON object into optional record fields, with error texts
// that name the member (by its full path) and the expected type.
//
// Usage (every member optional; a missing member and null both leave the field absent). The
// reader keeps the first failure and ignores later calls, so a decoder reads every member and
// checks once at the end:
//     const JsonPath where = JsonPath::root("Order");
//     auto obj = expect_object(value, where);
//     if (!obj) return std::move(obj).error();
//     MemberReader r(**obj, where);
//     r.text("account", order.account);
//     r.i64("version", order.version);
//     if (auto failure = r.take_error()) return std::move(*failure);
// Error texts (Error::Json):
//   "invalid type for `version`: expected a signed 64-bit integer, found a string"
//   "invalid value for `precision`: expected a signed 32-bit integer, found 2.5"
//   "invalid type for `legs[1].instrument`: expected a string, found a number"
//   "invalid type for Order: expected an object, found an array"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/result.hpp"

namespace vellix_core::platform {

// Where a value sits in its document, rendered only when an error needs it, so that decoding
// nested records costs no string building on the good path.
class JsonPath {
 public:
  // The outermost value, named by what it should be (e.g. "Order"); an empty name leaves
  // member paths unprefixed.
  static JsonPath root(std::string_view record) { return JsonPath(nullptr, record, 0, Step::root); }
  JsonPath member(std::string_view name) const { return JsonPath(this, name, 0, Step::member); }
  JsonPath index(std::size_t i) const { return JsonPath(this, {}, i, Step::index); }

  // "`legs[1].quantity`" for members and elements, the bare record name for the root.
  std::string render() const;

 private:
  enum class Step { root, member, index };
  JsonPath(const JsonPath* parent, std::string_view name, std::size_t i, Step step)
      : parent_(parent), name_(name), index_(i), step_(step) {}
  void append_inner(std::string& out) const;

  const JsonPath* parent_;
  std::string_view name_;
  std::size_t index_;
  Step step_;
};

// "a string", "a number", "an object", "null", ... as used in type errors.
std::string_view describe_kind(const boost::json::value& value);
// "invalid type for {where}: expected {expected}, found {kind of found}".
Error type_error(const JsonPath& where, std::string_view expected, const boost::json::value& found);
// "invalid value for {where}: expected {expected}, found {found as JSON}" (numbers of the
// wrong kind or out of range).
Error value_error(const JsonPath& where, std::string_view expected,
                  const boost::json::value& found);

// The object `value` holds, or a type error naming `where`.
[[nodiscard]] Result<const boost::json::object*> expect_object(const boost::json::value& value,
                                                              const JsonPath& where);

class MemberReader {
 public:
  // `where` must outlive the reader.
  MemberReader(const boost::json::object& object, const JsonPath& where)
      : object_(object), where_(where) {}

  // The member's value; nullptr when it is missing or null.
  const boost::json::value* find(std::string_view name) const;
  JsonPath path(std::string_view name) const { return where_.member(name); }

  // Each reads one optional member of its type; on a wrong type the field is left as it was
  // and the first error is kept.
  void text(std::string_view name, std::optional<std::string>& out);
  void i64(std::string_view name, std::optional<std::int64_t>& out);
  void i32(std::string_view name, std::optional<std::int32_t>& out);
  // Any JSON number, integers converted.
  void f64(std::string_view name, std::optional<double>& out);
  void boolean(std::string_view name, std::optional<bool>& out);
  // Any JSON value but null, copied as it stands.
  void any(std::string_view name, std::optional<boost::json::value>& out);

  bool failed() const noexcept { return error_.has_value(); }
  // Keeps the first failure only; later readers see failed() and do nothing.
  void fail(Error error);
  std::optional<Error> take_error() { return std::move(error_); }

 private:
  const boost::json::object& object_;
  const JsonPath& where_;
  std::optional<Error> error_;
};

}  // namespace vellix_core::platform
