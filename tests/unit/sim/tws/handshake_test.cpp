// Version offers, negotiation and the connection-time text.
#include <gtest/gtest.h>

#include "sim/tws/src/handshake.hpp"

namespace tws_sim {
namespace {

TEST(Handshake, ReadsOffers) {
  struct Case {
    std::string text;
    std::optional<std::pair<int, int>> range;
    std::string options;
  };
  const Case cases[] = {
      {"v100..176", std::pair{100, 176}, ""},
      {"v100..v176", std::pair{100, 176}, ""},
      {"v157..178", std::pair{157, 178}, ""},
      {"v176", std::pair{176, 176}, ""},
      {"v100..176 +PACEAPI", std::pair{100, 176}, "+PACEAPI"},
      {"", std::nullopt, ""},
      {"100..176", std::nullopt, ""},
      {"v176..100", std::nullopt, ""},
      {"vabc", std::nullopt, ""},
      {"v100..", std::nullopt, ""},
      {"v100..176x", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto offer = parse_version_offer(c.text);
    ASSERT_EQ(offer.has_value(), c.range.has_value()) << c.text;
    if (!offer) continue;
    EXPECT_EQ(offer->min, c.range->first) << c.text;
    EXPECT_EQ(offer->max, c.range->second) << c.text;
    EXPECT_EQ(offer->options, c.options) << c.text;
  }
}

TEST(Handshake, NegotiatesTheLowerMaximum) {
  struct Case {
    int client_min, client_max, server_max;
    std::optional<int> version;
  };
  const Case cases[] = {
      {100, 176, 178, 176},          // our client
      {100, 193, 178, 178},          // a newer client
      {100, 193, 176, 176},          // a capped stand-in
      {157, 178, 178, 178},
      {100, 150, 178, std::nullopt}, // below what the stand-in speaks
      {179, 200, 178, std::nullopt}, // above it
      {157, 157, 178, 157},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(negotiate({c.client_min, c.client_max, ""}, 157, c.server_max), c.version)
        << c.client_min << ".." << c.client_max << " vs " << c.server_max;
  }
}

TEST(Handshake, ConnectionTimeIsNewYorkTime) {
  EXPECT_EQ(new_york_time_text(1710495000), "20240315 05:30:00 EDT");  // 2024-03-15 09:30 UTC
  EXPECT_EQ(new_york_time_text(1705311000), "20240115 04:30:00 EST");  // 2024-01-15 09:30 UTC
  EXPECT_EQ(new_york_time_text(1710053999), "20240310 01:59:59 EST");  // just before the switch
  EXPECT_EQ(new_york_time_text(1710054000), "20240310 03:00:00 EDT");
  EXPECT_EQ(new_york_time_text(1730613600), "20241103 01:00:00 EST");  // back at 2:00 EDT
}

}  // namespace
}  // namespace tws_sim
