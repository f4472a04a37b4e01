// The strict member reader: places of problems in nested objects and lists, the first problem
// winning, unknown members, and objects keyed by data.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "sim/common/members.hpp"

namespace sim_common {
namespace {

namespace json = boost::json;

// A small document shaped like a scenario: a name, a list of rules, a map of accounts.
struct Read {
  std::string name = "default";
  std::vector<int> statuses;
  std::map<std::string, double> balances;
  std::string error;
};

Read read(const char* text) {
  const json::value document = json::parse(text);
  Read r;
  {
    Members top(document, "", r.error);
    top.text("name", r.name);
    top.each("rules", [&](const json::value& v, const std::string& where) {
      Members rule(v, where, r.error);
      int status = 0;
      rule.integer("status", 100, 599, status);
      r.statuses.push_back(status);
    });
    if (const auto* accounts = top.find("accounts")) {
      Members map(*accounts, top.place("accounts"), r.error);
      map.each_member([&](std::string_view id, const json::value& v) {
        Members account(v, map.place(id), r.error);
        account.number("balance", r.balances[std::string(id)]);
      });
    }
  }
  return r;
}

TEST(Members, ReadsKnownMembersAndLeavesAbsentOrNullOnesAsTheyWere) {
  const Read r = read(R"({"name": null, "rules": [{"status": 200}, {"status": 404}],
                          "accounts": {"A-1": {"balance": 5}, "B-2": {"balance": 2.5}}})");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.name, "default");
  EXPECT_EQ(r.statuses, (std::vector<int>{200, 404}));
  EXPECT_EQ(r.balances, (std::map<std::string, double>{{"A-1", 5.0}, {"B-2", 2.5}}));
}

TEST(Members, NamesTheFirstProblemByItsPlace) {
  struct Case {
    const char* document;
    const char* error;
  };
  const Case cases[] = {
      {R"({"nmae": "x"})", "nmae is not a known member"},
      {R"({"rules": [{"status": 200}, {"status": 200, "stauts": 1}]})", "rules[1].stauts is not a known member"},
      {R"({"accounts": {"A-1": {"balance": 1, "balanse": 2}}})", "accounts.A-1.balanse is not a known member"},
      {R"({"name": 5})", "name must be a string"},
      {R"({"rules": {"status": 200}})", "rules must be a list"},
      {R"({"rules": [7]})", "rules[0] must be an object"},
      {R"({"rules": [{"status": 99}]})", "rules[0].status must be a whole number from 100 to 599"},
      {R"({"rules": [{"status": 200.5}]})", "rules[0].status must be a whole number from 100 to 599"},
      {R"({"accounts": {"A-1": {"balance": "1"}}})", "accounts.A-1.balance must be a number"},
      // The problem inside comes first; the unknown member after it would only be noise.
      {R"({"rules": [{"status": 1}], "extra": true})", "rules[0].status must be a whole number from 100 to 599"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.document).error, c.error) << c.document;
}

}  // namespace
}  // namespace sim_common
