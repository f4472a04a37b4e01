// Frames and fields as both sides of the TWS API cut them.
#include <gtest/gtest.h>

#include "sim/tws/src/framing.hpp"

namespace tws_sim {
namespace {

TEST(Framing, PrefixesBigEndianLength) {
  EXPECT_EQ(frame(std::string_view("71\0" "2\0", 5)), std::string("\0\0\0\x05" "71\0" "2\0", 9));
  EXPECT_EQ(frame(std::string(300, 'x')).substr(0, 4), std::string("\0\0\x01\x2c", 4));
}

TEST(Framing, ReaderReassemblesAnySplit) {
  const std::string stream = frame(std::string_view("a\0", 2)) + frame("") + frame(std::string_view("bc\0d\0", 5));
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{5}, stream.size()}) {
    FrameReader reader;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.append(std::string_view(stream).substr(at, piece));
      while (auto p = reader.next()) got.push_back(*p);
    }
    EXPECT_EQ(got, (std::vector<std::string>{std::string("a\0", 2), "", std::string("bc\0d\0", 5)})) << piece;
    EXPECT_EQ(reader.buffered(), 0u);
  }
}

TEST(Framing, OversizedLengthStopsTheReader) {
  FrameReader reader;
  reader.append(std::string("\x01\x00\x00\x01", 4));  // 16 MiB + 1
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.oversized());
}

TEST(Framing, RawPrefixThenFrames) {
  FrameReader reader;
  reader.append(std::string("API\0", 4) + frame("v100..176"));
  EXPECT_EQ(reader.take_raw(4), std::string("API\0", 4));
  EXPECT_EQ(reader.next(), "v100..176");
}

TEST(Fields, SplitAtNul) {
  struct Case {
    std::string payload;
    std::vector<std::string> fields;
    bool ends_with_nul;
  };
  const Case cases[] = {
      {std::string("9\0" "1\0" "1001\0", 9), {"9", "1", "1001"}, true},
      {std::string("4\0\0\0", 4), {"4", "", ""}, true},  // empty fields are fields
      {"", {}, true},
      {std::string("3\0" "12", 4), {"3"}, false},  // bytes after the last NUL
  };
  for (const auto& c : cases) {
    SplitFields s = split_fields(c.payload);
    EXPECT_EQ(s.fields, c.fields);
    EXPECT_EQ(s.ends_with_nul, c.ends_with_nul);
  }
}

}  // namespace
}  // namespace tws_sim
