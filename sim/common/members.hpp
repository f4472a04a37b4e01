// The strict reader of a scenario's JSON objects: every member a simulator does not know is
// refused, and every problem is named by its place in the document ("rules[0].status"), so a
// misspelt key in a test's overlay cannot silently leave the test without what it asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

namespace sim_common {

// Reads the members of one JSON object, remembering the first problem of the whole document
// in `error` (later ones would only be its consequences) and which members were looked at,
// so that the leftovers are reported as unknown when the reader goes out of scope.
//
//   std::string error;
//   { Members top(document, "", error); top.text("name", name); top.each("rules", read_rule); }
//   if (!error.empty()) ...  // "rules[1].statsu is not a known member"
class Members {
 public:
  // `where` is the object's place ("" for the document itself, "push.frames[2]").
  Members(const boost::json::value& value, std::string where, std::string& error);
  ~Members();
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  // The member's value, or nullptr when it is absent or null; either way the member is known.
  const boost::json::value* find(std::string_view key);

  // The member's place in the document; an empty key: the object's own.
  std::string place(std::string_view key) const;

  // Records "<place of key> <problem>" unless an earlier problem was recorded.
  void fail(std::string_view key, std::string_view problem);

  // Readers that leave `out` as it was when the member is absent or null.
  void text(std::string_view key, std::string& out);
  void optional_text(std::string_view key, std::optional<std::string>& out);
  void flag(std::string_view key, bool& out);
  void number(std::string_view key, double& out);
  void optional_number(std::string_view key, std::optional<double>& out);
  void millis(std::string_view key, std::chrono::milliseconds& out);  // 0 to a day
  void texts(std::string_view key, std::vector<std::string>& out);
  void object(std::string_view key, boost::json::object& out);
  void array(std::string_view key, boost::json::array& out);

  template <typename Integer>
  void integer(std::string_view key, std::int64_t low, std::int64_t high, Integer& out) {
    if (const auto* v = find(key)) {
      if (v->is_int64() && v->get_int64() >= low && v->get_int64() <= high) {
        out = static_cast<Integer>(v->get_int64());
      } else {
        fail(key, fmt::format("must be a whole number from {} to {}", low, high));
      }
    }
  }

  // read(element, place) for each element of the list `key` ("rules[0]", "rules[1]" ...).
  template <typename Read>
  void each(std::string_view key, Read&& read) {
    const auto* v = find(key);
    if (v == nullptr) return;
    if (!v->is_array()) return fail(key, "must be a list");
    std::size_t i = 0;
    for (const auto& element : v->get_array()) read(element, fmt::format("{}[{}]", place(key), i++));
  }

  // read(key, value) for every member of this object, null ones included, for objects keyed
  // by data (account ids, symbols, tags) rather than by name: every member counts as known.
  template <typename Read>
  void each_member(Read&& read) {
    if (object_ == nullptr) return;
    for (const auto& member : *object_) {
      seen_.insert(std::string(member.key()));
      read(std::string_view(member.key()), member.value());
    }
  }

 private:
  const boost::json::object* object_ = nullptr;
  std::string where_;
  std::string& error_;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace sim_common
