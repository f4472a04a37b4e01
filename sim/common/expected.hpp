// Expected<T>: a value or an error text, the result of the simulators' fallible steps
// (scenario loading, certificate writing, opening a log). The simulators are programs of
// their own and keep their own small vocabulary instead of borrowing the client library's.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace sim_common {

struct Failure {
  std::string message;
};

template <typename T>
class [[nodiscard]] Expected {
 public:
  using value_type = T;

  Expected(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Expected(Failure failure) : data_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  explicit operator bool() const noexcept { return data_.index() == 0; }
  T& operator*() & { assert(*this); return std::get<0>(data_); }
  const T& operator*() const& { assert(*this); return std::get<0>(data_); }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }
  const std::string& error() const { assert(!*this); return std::get<1>(data_).message; }

 private:
  std::variant<T, Failure> data_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Failure failure) : error_(std::move(failure.message)), failed_(true) {}  // NOLINT

  explicit operator bool() const noexcept { return !failed_; }
  const std::string& error() const { assert(failed_); return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace sim_common
