// The header's link word: RECONNECTING with the attempt and a countdown to it (rounded up,
// never a negative wait), back to CONNECTED once the gap is reconciled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_fixture.hpp"
#include "view/view_model.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using std::chrono::milliseconds;

std::vector<std::string> header_at(const ScreenState& state, SteadyTime now) {
  std::vector<std::string> out;
  for (const auto& part : build_view(state, KeyboardState{}, ViewOptions{}, now).header) out.push_back(part.text);
  return out;
}

bool shows(const std::vector<std::string>& header, const std::string& text) {
  return std::find(header.begin(), header.end(), text) != header.end();
}

TEST(Header, CountsDownToTheNextAttempt) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  state.apply(event::Reconnecting{3, 4000, "connection refused"}, kStart, kWall);
  const std::vector<std::pair<std::int64_t, std::string>> table = {
      {0, "RECONNECTING (attempt 3, in 4 s)"},
      {1, "RECONNECTING (attempt 3, in 4 s)"},
      {1200, "RECONNECTING (attempt 3, in 3 s)"},
      {3999, "RECONNECTING (attempt 3, in 1 s)"},
      {4000, "RECONNECTING (attempt 3, in 0 s)"},
      {9000, "RECONNECTING (attempt 3, in 0 s)"},
  };
  for (const auto& [ms, text] : table) {
    const auto header = header_at(state, kStart + milliseconds(ms));
    EXPECT_TRUE(shows(header, text)) << ms << " ms: " << ::testing::PrintToString(header);
    EXPECT_TRUE(shows(header, "SAFE"));
  }
  state.apply(event::Reconciled{5000, {}, "While disconnected (5 s): nothing changed"}, kStart + milliseconds(5000),
              kWall);
  EXPECT_TRUE(shows(header_at(state, kStart + milliseconds(5000)), "CONNECTED"));
}

}  // namespace
}  // namespace vellix_tui
