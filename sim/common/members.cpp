// The strict member reader's checks and messages.
#include "sim/common/members.hpp"

#include <utility>

namespace sim_common {
namespace json = boost::json;

Members::Members(const json::value& value, std::string where, std::string& error)
    : where_(std::move(where)), error_(error) {
  if (!value.is_object()) {
    fail("", "must be an object");
  } else {
    object_ = &value.as_object();
  }
}

Members::~Members() {
  if (object_ == nullptr) return;
  for (const auto& member : *object_) {
    if (!seen_.contains(std::string_view(member.key()))) {
      fail(member.key(), "is not a known member");
      break;
    }
  }
}

const json::value* Members::find(std::string_view key) {
  seen_.insert(std::string(key));
  if (object_ == nullptr) return nullptr;
  const json::value* v = object_->if_contains(key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

std::string Members::place(std::string_view key) const {
  if (key.empty()) return where_;
  return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
}

void Members::fail(std::string_view key, std::string_view problem) {
  if (error_.empty()) error_ = fmt::format("{} {}", place(key), problem);
}

void Members::text(std::string_view key, std::string& out) {
  if (const auto* v = find(key)) {
    if (v->is_string()) out = std::string(v->get_string());
    else fail(key, "must be a string");
  }
}

void Members::optional_text(std::string_view key, std::optional<std::string>& out) {
  if (const auto* v = find(key)) {
    if (v->is_string()) out = std::string(v->get_string());
    else fail(key, "must be a string");
  }
}

void Members::flag(std::string_view key, bool& out) {
  if (const auto* v = find(key)) {
    if (v->is_bool()) out = v->get_bool();
    else fail(key, "must be true or false");
  }
}

void Members::number(std::string_view key, double& out) {
  std::optional<double> read;
  optional_number(key, read);
  if (read) out = *read;
}

void Members::optional_number(std::string_view key, std::optional<double>& out) {
  if (const auto* v = find(key)) {
    if (v->is_double()) out = v->get_double();
    else if (v->is_int64()) out = static_cast<double>(v->get_int64());
    else if (v->is_uint64()) out = static_cast<double>(v->get_uint64());
    else fail(key, "must be a number");
  }
}

void Members::millis(std::string_view key, std::chrono::milliseconds& out) {
  std::int64_t ms = out.count();
  integer(key, 0, 24LL * 3600 * 1000, ms);
  out = std::chrono::milliseconds(ms);
}

void Members::texts(std::string_view key, std::vector<std::string>& out) {
  if (const auto* v = find(key)) {
    if (!v->is_array()) return fail(key, "must be a list of strings");
    std::vector<std::string> read;
    for (const auto& element : v->get_array()) {
      if (!element.is_string()) return fail(key, "must be a list of strings");
      read.emplace_back(element.get_string());
    }
    out = std::move(read);
  }
}

void Members::object(std::string_view key, json::object& out) {
  if (const auto* v = find(key)) {
    if (v->is_object()) out = v->get_object();
    else fail(key, "must be an object");
  }
}

void Members::array(std::string_view key, json::array& out) {
  if (const auto* v = find(key)) {
    if (v->is_array()) out = v->get_array();
    else fail(key, "must be a list");
  }
}

}  // namespace sim_common
