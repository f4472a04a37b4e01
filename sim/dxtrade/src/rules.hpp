// RuleBook: picks the scripted rule, if any, that applies to a request. Every rule counts the
// requests matching its method and path; the first rule whose count falls inside its window
// (after `skip`, for `times` requests) applies.
#pragma once

#include <string_view>
#include <vector>

#include "sim/dxtrade/src/scenario.hpp"

namespace dxtrade_sim {

class RuleBook {
 public:
  explicit RuleBook(std::vector<RouteRule> rules);

  // The rule for this request, or nullptr. Counts the request in every matching rule.
  const RouteRule* match(std::string_view method, std::string_view path);

 private:
  std::vector<RouteRule> rules_;
  std::vector<int> seen_;
};

// `text` with "{base}" and "{target}" replaced.
std::string fill_placeholders(std::string_view text, std::string_view base, std::string_view target);

}  // namespace dxtrade_sim
