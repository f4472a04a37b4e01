// Result<T>: a value or an Error, the return type of every fallible operation. BasicResult<T, E>
// is the same with another error type, for the parts that keep their own.
//
// Usage:
//   Result<Config> r = Config::load(path);
//   if (!r) { report(r.error()); return; }
//   use(*r);
// VX_TRY(expr) returns the error of a failed Result<void>-like expression to the caller.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace vellix_core {

// A value of T or an error of E. Result<T> is the library's (E = Error); parts with their own
// error vocabulary (the TWS client, the command line's argument checks) name their own alias.
template <typename T, typename E>
class [[nodiscard]] BasicResult {
 public:
  using value_type = T;
  using error_type = E;

  BasicResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  BasicResult(E error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(data_); }
  const T& value() const& { assert(has_value()); return std::get<0>(data_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(data_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { assert(!has_value()); return std::get<1>(data_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

// Success carries nothing; failure carries an E.
template <typename E>
class [[nodiscard]] BasicResult<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  BasicResult() = default;
  BasicResult(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  const E& error() const& { assert(!has_value()); return *error_; }
  E&& error() && { assert(!has_value()); return *std::move(error_); }

 private:
  std::optional<E> error_;
};

template <typename T>
using Result = BasicResult<T, Error>;

inline Result<void> ok() { return {}; }

}  // namespace vellix_core

// Evaluates a Result-returning expression; on failure returns its Error from the caller.
#define VX_TRY(expr)                                   \
  do {                                                 \
    auto vx_try_result_ = (expr);                      \
    if (!vx_try_result_) return std::move(vx_try_result_).error(); \
  } while (false)
