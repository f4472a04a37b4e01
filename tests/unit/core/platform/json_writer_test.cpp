#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/json.hpp"

namespace vellix_core::platform {
namespace {

namespace bj = boost::json;

TEST(JsonWriter, CompactAndPrettyLayouts) {
  struct Case {
    const char* input;
    const char* compact;
    const char* pretty;
  };
  const Case cases[] = {
      {R"({"a":1,"b":[2]})", R"({"a":1,"b":[2]})", "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ]\n}"},
      {"[]", "[]", "[]"},
      {"{}", "{}", "{}"},
      {R"({"e":[],"o":{}})", R"({"e":[],"o":{}})", "{\n  \"e\": [],\n  \"o\": {}\n}"},
      {R"([{"x":null,"y":true},false])", R"([{"x":null,"y":true},false])",
       "[\n  {\n    \"x\": null,\n    \"y\": true\n  },\n  false\n]"},
      {"\"top\"", "\"top\"", "\"top\""},
      {"-7", "-7", "-7"},
  };
  for (const auto& c : cases) {
    auto v = read_json(c.input);
    ASSERT_TRUE(v) << c.input;
    EXPECT_EQ(write_json(*v, JsonStyle::compact), c.compact) << c.input;
    EXPECT_EQ(write_json(*v, JsonStyle::pretty), c.pretty) << c.input;
  }
}

TEST(JsonWriter, NumbersInShortestRoundTripForm) {
  struct Case {
    bj::value value;
    const char* text;
  };
  const Case cases[] = {
      {100.0, "100.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1e20, "1e20"},
      {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
      {std::uint64_t{18446744073709551615ull}, "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json(c.value), c.text);
  // Whole doubles read from text keep the fraction part when written back.
  EXPECT_EQ(write_json(*read_json("[1E2,2.50,3]")), "[100.0,2.5,3]");
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Bytes that are not UTF-8 (possible only in texts built in memory) become U+FFFD.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
    // Whatever went in, the output is JSON the strict reader takes back.
    EXPECT_TRUE(read_json(out)) << out;
  }
  bj::object o;
  o["k\"ey\n"] = "v";
  EXPECT_EQ(write_json(o), R"({"k\"ey\n":"v"})");
}

TEST(JsonWriter, AppendsToExistingText) {
  std::string out = "body=";
  append_json(out, bj::value(bj::array{1, 2}), JsonStyle::compact);
  EXPECT_EQ(out, "body=[1,2]");
}

TEST(JsonWriter, ReadWriteRoundTripIsExact) {
  const char* text = R"({"s":"\u00e9\"\\","n":[0,-1,2.5,1e-7,18446744073709551615],"t":{"x":[{}]}})";
  auto first = read_json(text);
  ASSERT_TRUE(first);
  for (JsonStyle style : {JsonStyle::compact, JsonStyle::pretty}) {
    auto second = read_json(write_json(*first, style));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
  }
}

}  // namespace
}  // namespace vellix_core::platform
