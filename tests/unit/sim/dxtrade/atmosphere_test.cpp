// Atmosphere framing as the simulator writes it, read back with the client's splitting rules.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "sim/dxtrade/src/atmosphere.hpp"
#include "sim/dxtrade/src/json_text.hpp"

namespace dxtrade_sim {
namespace {

TEST(Utf16Length, CountsCodeUnitsLikeJavaScript) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  const Case cases[] = {
      {"", 0},
      {"AAPL", 4},
      {"Nestl\xC3\xA9", 6},               // é: 2 bytes, 1 unit
      {"\xE2\x82\xAC", 1},                // €: 3 bytes, 1 unit
      {"a\xF0\x9F\x93\x88", 3},           // 📈: 4 bytes, a surrogate pair
      {"\xFF" "a", 2},                    // a stray byte counts as one replacement character
      {"\xC3", 1},                        // a cut-off sequence too
      {"\xED\xA0\x80", 3},                // an encoded surrogate is not well-formed: 3 bytes, 3 units
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

TEST(Framing, PrefixesTheUtf16Length) {
  EXPECT_EQ(frame_message("{\"a\":1}"), "7|{\"a\":1}");
  EXPECT_EQ(frame_message("\"caf\xC3\xA9\""), "6|\"caf\xC3\xA9\"");
  EXPECT_EQ(frame_message(""), "0|");
}

TEST(Framing, TrackingFrameCarriesTheIdAsItsOwnPart) {
  const std::string id = "0f9d7a3c-1b2e-4c5d-8e6f-7a8b9c0d1e2f";
  std::string frame = tracking_frame(id, 60, "X");
  EXPECT_EQ(frame, "41|" + id + "|60|X");
  // Split at "|" like the client: a digits-only part, the 36-character id, more digits, padding.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t bar; (bar = frame.find('|', start)) != std::string::npos; start = bar + 1) {
    parts.push_back(frame.substr(start, bar - start));
  }
  parts.push_back(frame.substr(start));
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[1].size(), 36u);
  EXPECT_EQ(parts[1], id);
}

TEST(Framing, EnvelopeIsOneJsonValueWithTypeAccountAndBody) {
  boost::json::value body = boost::json::parse(R"({"allMetrics":{"equity":100.0,"openPl":-1.25}})");
  std::string frame = envelope_frame("ACCOUNT_METRICS", 9120001, body);
  std::size_t bar = frame.find('|');
  ASSERT_NE(bar, std::string::npos);
  std::string json = frame.substr(bar + 1);
  EXPECT_EQ(frame.substr(0, bar), std::to_string(json.size()));
  EXPECT_EQ(json, R"({"type":"ACCOUNT_METRICS","accountId":9120001,"body":{"allMetrics":{"equity":100.0,"openPl":-1.25}}})");
  EXPECT_EQ(json.find('|'), std::string::npos);
}

TEST(JsonText, WritesNumbersLikeTheJavaBackEnd) {
  struct Case {
    boost::json::value value;
    std::string text;
  };
  const Case cases[] = {
      {100.0, "100.0"},         {178.53, "178.53"},     {-0.5, "-0.5"},
      {1e21, "1e+21"},          {std::int64_t{-7}, "-7"}, {std::uint64_t{18446744073709551615u}, "18446744073709551615"},
      {std::nan(""), "null"},   {true, "true"},         {nullptr, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.value), c.text);
}

TEST(JsonText, EscapesControlCharactersAndKeepsUtf8) {
  EXPECT_EQ(to_json_text(boost::json::value("a\"b\\c\n\x01 Nestl\xC3\xA9")), "\"a\\\"b\\\\c\\n\\u0001 Nestl\xC3\xA9\"");
}

TEST(JsonText, Utf8Validity) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x93\x88"));
  EXPECT_FALSE(is_valid_utf8("\xC3\x28"));          // bad continuation
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // cut off
}

}  // namespace
}  // namespace dxtrade_sim
