#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <boost/json/monotonic_resource.hpp>

#include "platform/json.hpp"

namespace vellix_core::platform {
namespace {

namespace bj = boost::json;

std::string read_error(JsonReader& reader, std::string_view text) {
  auto result = reader.read(text);
  if (result) return "no error, read " + write_json(*result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Json);
  return result.error().text();
}

TEST(JsonReader, ReadsValuesOfEveryKind) {
  JsonReader reader;
  auto v = reader.read(R"( {"s":"a\u00e9\n","i":-42,"u":18446744073709551615,"d":2.5,"e":1e3,)"
                       R"("b":true,"n":null,"a":[1,[]],"o":{}} )");
  ASSERT_TRUE(v) << v.error().text();
  const bj::object& o = v->as_object();
  EXPECT_EQ(o.at("s").as_string(), "a\xC3\xA9\n");
  EXPECT_EQ(o.at("i").as_int64(), -42);
  EXPECT_EQ(o.at("u").as_uint64(), 18446744073709551615ull);
  EXPECT_EQ(o.at("d").as_double(), 2.5);
  // 1e3 stays a double so that integer fields can refuse it.
  EXPECT_TRUE(o.at("e").is_double());
  EXPECT_TRUE(o.at("b").as_bool());
  EXPECT_TRUE(o.at("n").is_null());
  EXPECT_EQ(o.at("a").as_array().size(), 2u);
  EXPECT_TRUE(o.at("o").as_object().empty());
  // Member order is kept.
  EXPECT_EQ(o.begin()->key(), "s");
}

TEST(JsonReader, RefusesWithClearTexts) {
  struct Case {
    const char* name;
    std::string input;
    const char* error;
  };
  const Case cases[] = {
      {"duplicate member", R"({"orderId":1,"x":2,"orderId":3})",
       "duplicate field `orderId` at line 1 column 31"},
      {"duplicate in nested object", "{\"a\":{\"k\":1,\n\"k\":2}}",
       "duplicate field `k` at line 2 column 6"},
      {"duplicate empty key", R"({"":1,"":2})", "duplicate field `` at line 1 column 11"},
      {"escaped duplicate", R"({"a":1,"\u0061":2})", "duplicate field `a` at line 1 column 18"},
      {"number too large for a double", "[1e400]", "number out of range at line 1 column 7"},
      {"negative number too large", "-1e400", "number out of range at line 1 column 7"},
      {"lone high surrogate", R"(["\ud800"])",
       "invalid \\u escape (lone UTF-16 surrogate) at line 1 column 9"},
      {"lone low surrogate", R"("\udc00")",
       "invalid \\u escape (lone UTF-16 surrogate) at line 1 column 8"},
      {"high surrogate then letter", R"("\ud800\u0041")",
       "invalid \\u escape (lone UTF-16 surrogate) at line 1 column 10"},
      {"invalid UTF-8 byte", "\"ab\xff\"", "invalid UTF-8 at line 1 column 4"},
      {"encoded surrogate", "\"\xed\xa0\x80\"", "invalid UTF-8 at line 1 column 2"},
      {"overlong encoding", "\"\xc0\xaf\"", "invalid UTF-8 at line 1 column 2"},
      {"truncated sequence", "\"\xe2\x82\"", "invalid UTF-8 at line 1 column 2"},
      {"trailing comma", "[1,]", "syntax error at line 1 column 4"},
      {"comment", "// c\n1", "syntax error at line 1 column 1"},
      {"data after the value", "{} {}", "unexpected data after the JSON value at line 1 column 4"},
      {"empty input", "", "unexpected end of input at line 1 column 1"},
      {"only spaces", "  \n ", "unexpected end of input at line 2 column 2"},
      {"unterminated object", R"({"a":1)", "unexpected end of input at line 1 column 7"},
      {"single quotes", "{'a':1}", "syntax error at line 1 column 2"},
      {"bare word", "nan", "syntax error at line 1 column 2"},
      {"raw control character in string", "\"a\tb\"", "syntax error at line 1 column 3"},
  };
  JsonReader reader;
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(reader, c.input), c.error) << c.name;
  }
}

TEST(JsonReader, DuplicateFoundInLargeObject) {
  // Large objects take the hashed path of the duplicate check.
  std::string text = "{";
  for (int i = 0; i < 5000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  std::string unique = text;
  unique.back() = '}';
  text += "\"k4321\":0}";
  JsonReader reader;
  auto ok = reader.read(unique);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->as_object().size(), 5000u);
  EXPECT_EQ(read_error(reader, text).substr(0, 24), "duplicate field `k4321` ");
}

TEST(JsonReader, SameKeyInSiblingAndNestedObjectsIsNoDuplicate) {
  JsonReader reader;
  auto v = reader.read(R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}],"c":{"b":1}})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->at("b").as_array()[1].at("a").as_int64(), 2);
}

TEST(JsonReader, DepthIsBounded) {
  JsonReader reader(8);
  EXPECT_TRUE(reader.read("[[[[[[[[1]]]]]]]]"));
  EXPECT_EQ(read_error(reader, "[[[[[[[[[1]]]]]]]]]"), "nested deeper than 8 levels at line 1 column 9");

  JsonReader defaults;
  const std::string deep(100000, '[');
  EXPECT_EQ(read_error(defaults, deep), "nested deeper than 64 levels at line 1 column 65");
  std::string mixed;
  for (int i = 0; i < 64; ++i) mixed += i % 2 ? "[" : "{\"k\":";
  mixed += "0";
  for (int i = 63; i >= 0; --i) mixed += i % 2 ? "]" : "}";
  EXPECT_TRUE(defaults.read(mixed));
}

TEST(JsonReader, HugeNumbersReadWithoutFailing) {
  JsonReader reader;
  // Integers beyond 64 bits become doubles (inexact, so integer fields refuse them) until
  // they exceed the double range.
  auto v = reader.read(std::string(300, '9'));
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_TRUE(v->is_double());
  EXPECT_EQ(read_error(reader, std::string(400, '9')), "number out of range at line 1 column 401");
  auto tiny = reader.read("1e-400");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->as_double(), 0.0);
  auto fraction = reader.read("0." + std::string(5000, '1'));
  ASSERT_TRUE(fraction);
  EXPECT_NEAR(fraction->as_double(), 0.1111111, 1e-6);
  // Correctly rounded where Boost.JSON alone is one unit off.
  struct Exact {
    const char* text;
    double value;
  };
  const Exact exact[] = {
      {"1.7e67", 1.7e67},
      {"123456789012345678901234", 123456789012345678901234.0},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"0.1000000000000000055511151231257827", 0.1},
      {"4.9e-324", 4.9e-324},
      {"150.25", 150.25},
      {"-1e-400", -0.0},
  };
  for (const auto& c : exact) {
    auto d = reader.read(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->as_double(), c.value) << c.text;
    EXPECT_EQ(std::signbit(d->as_double()), std::signbit(c.value)) << c.text;
  }
  EXPECT_EQ(read_error(reader, "1.7976931348623159e308"), "number out of range at line 1 column 23");
  EXPECT_TRUE(reader.read("-9223372036854775808")->is_int64());
  EXPECT_TRUE(reader.read("-9223372036854775809")->is_double());
}

TEST(JsonReader, ReusableAfterFailures) {
  JsonReader reader;
  EXPECT_FALSE(reader.read(R"({"a":{"b":1,"b":2}})"));
  EXPECT_FALSE(reader.read(R"({"a":[1,)"));
  EXPECT_FALSE(reader.read(std::string(200, '{')));
  // Nothing of the failed reads (open objects, kept keys) leaks into the next one.
  auto v = reader.read(R"({"b":1,"a":2})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(write_json(*v), R"({"b":1,"a":2})");
  auto again = reader.read(R"({"b":1})");
  ASSERT_TRUE(again);
  EXPECT_EQ(write_json(*again), R"({"b":1})");
}

TEST(JsonReader, ValueOutlivesReader) {
  bj::value kept;
  {
    JsonReader reader;
    kept = *reader.read(R"({"text":"a long enough text to need the heap, surely"})");
  }
  EXPECT_EQ(kept.at("text").as_string(), "a long enough text to need the heap, surely");
}

TEST(JsonReader, ValueFromCallersMemoryResource) {
  JsonReader reader;
  for (int round = 0; round < 3; ++round) {
    bj::monotonic_resource arena;
    auto v = reader.read(R"({"text":"a long enough text to need the arena, surely","n":[1,2]})",
                         bj::storage_ptr(&arena));
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->storage().get(), &arena);
    EXPECT_EQ(write_json(*v), R"({"text":"a long enough text to need the arena, surely","n":[1,2]})");
    EXPECT_FALSE(reader.read(R"({"a":[1,{"a":1,"a":2}]})", bj::storage_ptr(&arena)));
  }
  // The arena is gone; a plain read must not touch it.
  auto plain = reader.read(R"(["still fine, and long enough to allocate"])");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->storage().get(), bj::storage_ptr().get());
}

TEST(ReadJson, OneOffReadFollowsTheSameRules) {
  EXPECT_EQ(read_json(R"({"a":1,"a":1})").error().display(),
            "JSON error: duplicate field `a` at line 1 column 13");
  EXPECT_EQ(read_json("[1,2]")->as_array().size(), 2u);
}

}  // namespace
}  // namespace vellix_core::platform
