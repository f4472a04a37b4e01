// Scenario overlays: what an overlay keeps, replaces and adds, and the documents refused.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "sim/common/merge_json.hpp"

namespace sim_common {
namespace {

TEST(MergeJson, ObjectsMergeMemberByMemberAndEverythingElseReplaces) {
  const auto base = boost::json::parse(
      R"({"keep": 1, "nested": {"a": 1, "b": {"deep": true, "other": 2}}, "list": [1, 2, 3], "gone": {"x": 1}})");
  const auto overlay = boost::json::parse(
      R"({"nested": {"b": {"deep": false}, "c": 3}, "list": [9], "gone": null, "added": "new"})");
  EXPECT_EQ(merge_json(base, overlay),
            boost::json::parse(R"({"keep": 1, "nested": {"a": 1, "b": {"deep": false, "other": 2}, "c": 3},
                                  "list": [9], "gone": null, "added": "new"})"));
}

TEST(MergeJson, OverlaidScenarioRefusesWhatIsNotAnObject) {
  struct Case {
    const char* built_in;
    const char* overlay;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {R"({"a": 1})", "", nullptr},
      {R"({"a": 1})", R"({"a": 2})", nullptr},
      {R"({"a": 1})", "[1]", "scenario: must be a JSON object"},
      {R"({"a": 1})", R"({"a":)", "scenario: not valid JSON: "},
      {R"({"a":)", "", "built-in scenario: "},
  };
  for (const auto& c : cases) {
    auto document = overlaid_scenario(c.built_in, c.overlay);
    if (c.error == nullptr) {
      ASSERT_TRUE(document) << c.overlay << ": " << document.error();
      EXPECT_EQ(*document, boost::json::parse(*c.overlay ? c.overlay : c.built_in));
    } else {
      ASSERT_FALSE(document) << c.overlay;
      EXPECT_EQ(document.error().rfind(c.error, 0), 0u) << document.error();
    }
  }
}

}  // namespace
}  // namespace sim_common
