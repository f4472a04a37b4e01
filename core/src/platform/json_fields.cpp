// Typed reads of optional object members and the error texts that name the member.
#include "platform/json_fields.hpp"

#include <limits>

#include <fmt/format.h>

#include "platform/json.hpp"

namespace vellix_core::platform {

namespace bj = boost::json;

// Recurses to the root before appending its own step, so steps come out outermost first: root,
// member "legs", index 1, member "quantity" gives legs[1].quantity. The root adds nothing. Parents
// are raw pointers, so every ancestor path must still be alive when the text is rendered.
void JsonPath::append_inner(std::string& out) const {
  switch (step_) {
    case Step::root: return;
    case Step::member:
      parent_->append_inner(out);
      // No dot right below the root, so a path starts with the bare member name; after an index
      // the dot is wanted, as in [1].quantity.
      if (parent_->step_ != Step::root) out += '.';
      out.append(name_);
      return;
    case Step::index:
      parent_->append_inner(out);
      out += fmt::format("[{}]", index_);
      return;
  }
}

std::string JsonPath::render() const {
  if (step_ == Step::root) return std::string(name_);
  std::string out = "`";
  append_inner(out);
  out += '`';
  return out;
}

// All three number kinds share one text, so a number of the wrong kind or range is reported
// through value_error, which prints the number itself.
std::string_view describe_kind(const bj::value& value) {
  switch (value.kind()) {
    case bj::kind::null: return "null";
    case bj::kind::bool_: return "a boolean";
    case bj::kind::int64:
    case bj::kind::uint64:
    case bj::kind::double_: return "a number";
    case bj::kind::string: return "a string";
    case bj::kind::array: return "an array";
    case bj::kind::object: return "an object";
  }
  return "a value";
}

Error type_error(const JsonPath& where, std::string_view expected, const bj::value& found) {
  return Error::json(fmt::format("invalid type for {}: expected {}, found {}", where.render(),
                                 expected, describe_kind(found)));
}

Error value_error(const JsonPath& where, std::string_view expected, const bj::value& found) {
  return Error::json(fmt::format("invalid value for {}: expected {}, found {}", where.render(),
                                 expected, write_json(found)));
}

// The pointer refers into `value`, so it is usable only while that value lives and keeps its
// object.
Result<const bj::object*> expect_object(const bj::value& value, const JsonPath& where) {
  if (const bj::object* object = value.if_object()) return object;
  return type_error(where, "an object", value);
}

const bj::value* MemberReader::find(std::string_view name) const {
  const bj::value* value = object_.if_contains(bj::string_view(name.data(), name.size()));
  if (value == nullptr || value->is_null()) return nullptr;
  return value;
}

void MemberReader::fail(Error error) {
  // Later failures are dropped, so the report names the first bad member in the order the decoder
  // reads them.
  if (!error_) error_ = std::move(error);
}

// A missing or null member returns without touching `out`, so a value already there stays; pass an
// empty optional to see absence.
void MemberReader::text(std::string_view name, std::optional<std::string>& out) {
  if (failed()) return;
  const bj::value* value = find(name);
  if (value == nullptr) return;
  if (const bj::string* s = value->if_string()) {
    out.emplace(s->data(), s->size());
    return;
  }
  // The temporary path lives until the end of this statement, long enough for type_error to render
  // it into an owned string.
  fail(type_error(path(name), "a string", *value));
}

void MemberReader::i64(std::string_view name, std::optional<std::int64_t>& out) {
  static constexpr std::string_view kExpected = "a signed 64-bit integer";
  if (failed()) return;
  const bj::value* value = find(name);
  if (value == nullptr) return;
  if (const std::int64_t* i = value->if_int64()) {
    out = *i;
    return;
  }
  // uint64 holds only values above the int64 range; a double is a fraction, an exponent form
  // or an integer too long for 64 bits: none of them is an exact signed 64-bit integer.
  if (value->is_uint64() || value->is_double()) {
    fail(value_error(path(name), kExpected, *value));
    return;
  }
  fail(type_error(path(name), kExpected, *value));
}

void MemberReader::i32(std::string_view name, std::optional<std::int32_t>& out) {
  static constexpr std::string_view kExpected = "a signed 32-bit integer";
  if (failed()) return;
  const bj::value* value = find(name);
  if (value == nullptr) return;
  if (const std::int64_t* i = value->if_int64()) {
    // The range is checked before the narrowing cast; 2147483648 fails here and falls through to
    // the value error below.
    if (*i >= std::numeric_limits<std::int32_t>::min() &&
        *i <= std::numeric_limits<std::int32_t>::max()) {
      out = static_cast<std::int32_t>(*i);
      return;
    }
  }
  if (value->is_number()) {
    fail(value_error(path(name), kExpected, *value));
    return;
  }
  fail(type_error(path(name), kExpected, *value));
}

void MemberReader::f64(std::string_view name, std::optional<double>& out) {
  if (failed()) return;
  const bj::value* value = find(name);
  if (value == nullptr) return;
  switch (value->kind()) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case bj::kind::int64: out = static_cast<double>(value->get_int64()); return;
    case bj::kind::uint64: out = static_cast<double>(value->get_uint64()); return;
    case bj::kind::double_: out = value->get_double(); return;
    default: fail(type_error(path(name), "a number", *value));
  }
}

void MemberReader::boolean(std::string_view name, std::optional<bool>& out) {
  if (failed()) return;
  const bj::value* value = find(name);
  if (value == nullptr) return;
  if (const bool* b = value->if_bool()) {
    out = *b;
    return;
  }
  fail(type_error(path(name), "a boolean", *value));
}

void MemberReader::any(std::string_view name, std::optional<bj::value>& out) {
  if (failed()) return;
  // Into an empty optional this is a deep copy on the default memory resource, so it does not
  // depend on an arena the source was read into.
  if (const bj::value* value = find(name)) out = *value;
}

}  // namespace vellix_core::platform
