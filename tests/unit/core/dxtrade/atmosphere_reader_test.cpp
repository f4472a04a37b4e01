// The frame reader alone: which texts of a frame reach the envelope decoder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dxtrade/atmosphere_reader.hpp"

namespace vellix_core::dxtrade::types {
namespace {

constexpr const char* kId = "3f2a9c1e-0b7d-4e5f-8a6b-1c2d3e4f5a6b";
constexpr const char* kOtherId = "ABCDEF01-2345-6789-ABCD-EF0123456789";

struct Split {
  std::optional<std::string> tracking_id;
  std::vector<std::string> messages;
};

Split split(std::string_view frame) {
  AtmosphereFrameReader reader(frame);
  Split out;
  while (auto message = reader.next_message()) out.messages.emplace_back(*message);
  if (auto id = reader.tracking_id()) out.tracking_id = std::string(*id);
  return out;
}

// A message as the server writes it with TrackMessageSize.
std::string sized(std::string_view message) {
  return std::to_string(utf16_length(message)) + "|" + std::string(message);
}

struct Case {
  const char* name;
  std::string frame;
  std::optional<std::string> tracking_id;
  std::vector<std::string> messages;
};

const std::string kA = R"({"type":"A","body":1})";
const std::string kB = R"({"type":"B","body":[2]})";
const std::string kPiped = R"({"type":"A","body":{"note":"x|y|12|z"}})";

TEST(AtmosphereFrameReader, SplitsFramesIntoMessages) {
  const Case cases[] = {
      {"prefix and tracking id only", sized(kId), kId, {}},
      {"unsized tracking id", std::string(kId), kId, {}},
      {"first tracking id wins, the second is decoded",
       std::string(kId) + "|" + kOtherId, kId, {kOtherId}},
      {"one sized message", sized(kA), std::nullopt, {kA}},
      {"two sized messages back to back", sized(kA) + sized(kB), std::nullopt, {kA, kB}},
      {"a pipe inside a JSON string survives", sized(kPiped) + sized(kB), std::nullopt,
       {kPiped, kB}},
      {"tracking id then messages", sized(kId) + sized(kA) + sized(kB), kId, {kA, kB}},
      {"handshake message is cut at pipes", sized(std::string(kId) + "|30000|X|"), kId, {"X"}},
      {"padding", "1|X", std::nullopt, {"X"}},
      {"spaces as padding", "3|   ", std::nullopt, {"   "}},
      {"zero length", "0|" + sized(kA), std::nullopt, {kA}},
      {"white space before the JSON", sized(" \n" + kA), std::nullopt, {" \n" + kA}},
      // Without sizes the frame is cut at every "|".
      {"unsized messages", kA + "|" + kB, std::nullopt, {kA, kB}},
      {"empty and digit parts are skipped", "||123||" + kA + "|0|", std::nullopt, {kA}},
      {"an unsized pipe in a string cuts the message", R"({"a":"x|y"})", std::nullopt,
       {R"({"a":"x)", R"(y"})"}},
      {"36 characters with a non-hex letter are no tracking id",
       "3f2a9c1e-0b7d-4e5f-8a6b-1c2d3e4f5a6g", std::nullopt,
       {"3f2a9c1e-0b7d-4e5f-8a6b-1c2d3e4f5a6g"}},
      {"35 hex characters are no tracking id", std::string(kId).substr(1), std::nullopt,
       {std::string(kId).substr(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Split got = split(c.frame);
    EXPECT_EQ(got.tracking_id, c.tracking_id);
    EXPECT_EQ(got.messages, c.messages);
  }
}

// A length that cannot be right must not cost the messages around it: the reader falls back
// to cutting at "|" for that stretch and picks up sizes again where they fit.
TEST(AtmosphereFrameReader, FallsBackWhereALengthDoesNotFit) {
  const Case cases[] = {
      {"length larger than the frame", "999|" + kA, std::nullopt, {kA}},
      {"huge length", "123456789012345678901234567890|" + kA, std::nullopt, {kA}},
      {"length too short", "5|" + kA, std::nullopt, {kA}},
      {"bad length between good messages", sized(kA) + "999|" + kB, std::nullopt, {kA, kB}},
      {"good sizes resume after a bad one", "7|" + kA + "|" + sized(kB) + sized(kA),
       std::nullopt, {kA, kB, kA}},
      {"trailing garbage after a sized message", sized(kA) + "junk", std::nullopt,
       {kA + "junk"}},
      {"prefix without message", sized(kA) + "12|", std::nullopt, {kA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Split got = split(c.frame);
    EXPECT_EQ(got.tracking_id, c.tracking_id);
    EXPECT_EQ(got.messages, c.messages);
  }
}

// Many long lengths that each just fail to fit: measuring every one of them would walk the
// frame again for each (minutes for this frame); the reader must stay linear and still find
// the message at the end.
TEST(AtmosphereFrameReader, LengthsThatDoNotFitCannotMakeItQuadratic) {
  std::string frame;
  // 8 bytes a piece; 1400007 bytes on from a message start is always a "|", never a prefix.
  while (frame.size() < 2'000'000) frame += "1400007|";
  frame += sized(kA);
  EXPECT_EQ(split(frame).messages, std::vector<std::string>{kA});
  // The same outside ASCII, where lengths are counted character by character: 8 units a piece.
  std::string wide;
  while (wide.size() < 1'000'000) wide += "700007|\xC3\xA9";
  wide += sized(kA);
  const Split got = split(wide);
  ASSERT_FALSE(got.messages.empty());
  EXPECT_EQ(got.messages.back(), kA);

  // A genuine frame of many messages outside ASCII stays within what the reader may walk.
  const std::string accented = "{\"s\":\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80|\"}";
  std::string many;
  for (int i = 0; i < 10000; ++i) many += sized(accented);
  EXPECT_EQ(split(many).messages, std::vector<std::string>(10000, accented));
}

TEST(AtmosphereFrameReader, CountsLengthsInUtf16Units) {
  // é: 2 bytes, 1 unit; €: 3 bytes, 1 unit; U+1F600: 4 bytes, 2 units (a surrogate pair).
  const std::string text = "{\"s\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|\"}";
  EXPECT_EQ(utf16_length(text), 13u);
  EXPECT_EQ(split("13|" + text + sized(kB)).messages, (std::vector<std::string>{text, kB}));

  // A length counted in bytes is too long for this message and is not used: the frame is
  // cut at "|" instead, as without sizes.
  const std::string by_bytes = std::to_string(text.size()) + "|" + text + sized(kB);
  EXPECT_EQ(split(by_bytes).messages,
            (std::vector<std::string>{text.substr(0, text.size() - 3), "\"}" + sized(kB).substr(0, 2), kB}));

  // A length that ends between the two halves of a surrogate pair does not fit.
  const std::string emoji = "{\"s\":\"\xF0\x9F\x98\x80\"}";  // 10 units
  EXPECT_EQ(utf16_length(emoji), 10u);
  EXPECT_EQ(split("7|" + emoji).messages, (std::vector<std::string>{emoji}));
}

TEST(AtmosphereFrameReader, InvalidUtf8NeverReadsPastTheFrame) {
  // Stray continuation bytes, a cut sequence at the end, bytes that never start UTF-8.
  const std::string frames[] = {"3|\x80\x80\x80", "2|\xF0\x9F", "4|\xFF\xFE\xC0\xAF",
                                "1|\xE2", "9|\xF0\x9F\x98"};
  for (const std::string& frame : frames) {
    const Split got = split(frame);
    for (const std::string& m : got.messages) EXPECT_LE(m.size(), frame.size());
  }
}

}  // namespace
}  // namespace vellix_core::dxtrade::types
