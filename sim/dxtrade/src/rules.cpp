// Matching of scripted route rules.
#include "sim/dxtrade/src/rules.hpp"

#include <string>

namespace dxtrade_sim {

RuleBook::RuleBook(std::vector<RouteRule> rules) : rules_(std::move(rules)), seen_(rules_.size(), 0) {}

const RouteRule* RuleBook::match(std::string_view method, std::string_view path) {
  const RouteRule* chosen = nullptr;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const RouteRule& rule = rules_[i];
    if ((!rule.method.empty() && rule.method != method) || rule.path != path) continue;
    int n = ++seen_[i];  // this request is the n-th match of the rule
    bool inside = n > rule.skip && (!rule.times || n <= rule.skip + *rule.times);
    if (inside && chosen == nullptr) chosen = &rule;
  }
  return chosen;
}

std::string fill_placeholders(std::string_view text, std::string_view base, std::string_view target) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, 6) == "{base}") {
      out += base;
      i += 6;
    } else if (text.substr(i, 8) == "{target}") {
      out += target;
      i += 8;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace dxtrade_sim
