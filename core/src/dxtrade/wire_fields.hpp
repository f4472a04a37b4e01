// Member readers for the push channel's wire records.
//
// Each reader stores one member value when its kind fits and returns false otherwise: an
// optional field treats null as absent, a plain field (a member with a default, or a
// required one) refuses null. An integer is a JSON number without fraction or exponent
// within the signed 64-bit range; a number is any JSON number. Failures are worded by the
// shared JSON field errors so that every decoder of the library speaks alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/json/value.hpp>

#include "base/error.hpp"
#include "platform/json_fields.hpp"

namespace vellix_core::dxtrade::types::wire {

inline bool read(const boost::json::value& v, std::string& out) {
  const auto* s = v.if_string();
  if (s == nullptr) return false;
  out.assign(s->data(), s->size());
  return true;
}

// A view into `v`'s text, for members only looked at while `v` lives (no copy is made).
inline bool read(const boost::json::value& v, std::string_view& out) {
  const auto* s = v.if_string();
  if (s == nullptr) return false;
  out = std::string_view(s->data(), s->size());
  return true;
}

inline bool read(const boost::json::value& v, std::int64_t& out) {
  const auto* i = v.if_int64();
  if (i == nullptr) return false;
  out = *i;
  return true;
}

inline bool read(const boost::json::value& v, double& out) {
  switch (v.kind()) {
    case boost::json::kind::int64: out = static_cast<double>(v.get_int64()); return true;
    case boost::json::kind::uint64: out = static_cast<double>(v.get_uint64()); return true;
    case boost::json::kind::double_: out = v.get_double(); return true;
    default: return false;
  }
}

inline bool read(const boost::json::value& v, bool& out) {
  const auto* b = v.if_bool();
  if (b == nullptr) return false;
  out = *b;
  return true;
}

inline bool read(const boost::json::value& v, std::vector<std::string>& out) {
  const auto* a = v.if_array();
  if (a == nullptr) return false;
  out.clear();
  out.reserve(a->size());
  for (const auto& element : *a) {
    const auto* s = element.if_string();
    if (s == nullptr) return false;
    out.emplace_back(s->data(), s->size());
  }
  return true;
}

template <typename T>
bool read(const boost::json::value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!out) out.emplace();
  if (read(v, *out)) return true;
  out.reset();
  return false;
}

template <typename T>
struct KindName {
  static constexpr std::string_view value = "a value";
};
template <>
struct KindName<std::string> {
  static constexpr std::string_view value = "a string";
};
template <>
struct KindName<std::int64_t> {
  static constexpr std::string_view value = "a signed 64-bit integer";
};
template <>
struct KindName<double> {
  static constexpr std::string_view value = "a number";
};
template <>
struct KindName<std::string_view> : KindName<std::string> {};
template <>
struct KindName<bool> {
  static constexpr std::string_view value = "a boolean";
};
template <>
struct KindName<std::vector<std::string>> {
  static constexpr std::string_view value = "a list of strings";
};
template <typename T>
struct KindName<std::optional<T>> : KindName<T> {};

// Reads member `name` of the object at `where` into `field`; the failure names the member.
template <typename T>
[[nodiscard]] std::optional<Error> read_member(const boost::json::value& v, T& field,
                                               const platform::JsonPath& where, std::string_view name) {
  if (read(v, field)) return std::nullopt;
  return platform::type_error(where.member(name), KindName<T>::value, v);
}

// Whether `v` could be read into a T: for members that are checked but not kept, without
// building the value.
template <typename T>
bool fits(const boost::json::value& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.is_string();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return v.is_int64();
  } else if constexpr (std::is_same_v<T, double>) {
    return v.is_number();
  } else {
    static_assert(std::is_same_v<T, std::optional<typename T::value_type>>, "a member kind without a checker");
    return v.is_null() || fits<typename T::value_type>(v);
  }
}

template <typename T>
[[nodiscard]] std::optional<Error> check_member(const boost::json::value& v, const platform::JsonPath& where,
                                                std::string_view name) {
  if (fits<T>(v)) return std::nullopt;
  return platform::type_error(where.member(name), KindName<T>::value, v);
}

// "missing field `orderId`" (with the path of the member).
Error missing_field(const platform::JsonPath& where, std::string_view name);

}  // namespace vellix_core::dxtrade::types::wire

// Checks member `name` as a T without keeping it, returning the failure from the caller.
#define VX_CHECK_MEMBER(T, value, where, name)                                                   \
  do {                                                                                          \
    if (auto vx_failure_ = ::vellix_core::dxtrade::types::wire::check_member<T>((value), (where), \
                                                                                 (name)))       \
      return std::move(*vx_failure_);                                                           \
  } while (false)

// Reads member `name` into `field`, returning the failure from the calling decoder.
#define VX_READ_MEMBER(value, field, where, name)                                               \
  do {                                                                                          \
    if (auto vx_failure_ = ::vellix_core::dxtrade::types::wire::read_member((value), (field),   \
                                                                             (where), (name)))  \
      return std::move(*vx_failure_);                                                           \
  } while (false)
