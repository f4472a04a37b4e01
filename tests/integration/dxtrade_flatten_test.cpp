// DXtrade's positions read from the push channel, and the daily loss flatten that acts on
// them, against the real dxtrade-sim process: what goes on the wire, and only once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"
#include "integration/test_files.hpp"
#include "risk/loss_flatten.hpp"

namespace {

using vellix_test::await_event;
using vellix_test::Keyring;
using vellix_test::SimRun;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
namespace risk = vellix_core::risk;
namespace types = vellix_core::types;

constexpr std::int64_t kMorning = 1798729200;  // 2026-12-31 10:00 New York
constexpr const char* kQuiet = R"({"push": {"quoteIntervalMs": 0}})";

std::vector<std::string> codes(const std::vector<types::Position>& positions) {
  std::vector<std::string> out;
  for (const auto& p : positions) out.push_back(p.positionKey->positionCode.value_or("?"));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DxtradePositionsRead, AnswersFromThePushAndRefusesWithoutIt) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kQuiet);
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;

  // The seed alone would be read as current: an error says why there is no answer.
  auto before = handle.get_positions();
  ASSERT_FALSE(before);
  EXPECT_THAT(before.error().display(), testing::HasSubstr("needs the push channel open"));

  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);
  auto shown = handle.get_positions();
  ASSERT_TRUE(shown) << shown.error().display();
  EXPECT_THAT(codes(*shown), testing::ElementsAre("P-9120001-1001", "P-9120001-1002", "P-9120001-1003",
                                                  "P-9120001-1004"));

  auto closed = handle.close_position("P-9120001-1002", "MSFT");
  ASSERT_TRUE(closed) << closed.error().display();
  ASSERT_TRUE(await_event<event::Positions>(stream->events, [](const event::Positions& e) {
    return std::none_of(e.positions.begin(), e.positions.end(), [](const types::Position& p) {
      return p.symbol == "MSFT" && p.quantity.value_or(0.0) != 0.0;
    });
  }));
  auto after = handle.get_positions();
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_THAT(codes(*after), testing::ElementsAre("P-9120001-1001", "P-9120001-1003", "P-9120001-1004"));
}

TEST(DxtradeFlatten, CancelsTheWorkingOrdersAndClosesEveryPositionOnTheWireOnce) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kQuiet);
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);

  vellix_test::TempDir dir{"vellix-dx-flatten"};
  vellix_core::config::RiskConfig limits;
  limits.max_daily_loss = 1000.0;
  limits.flatten_on_daily_loss = true;
  risk::DailyLossLock lock(limits, risk::StateFile(dir.path() / "daily-loss-dxtrade-9120001.state"), kMorning);
  lock.observe_day_pnl(-1200.0, kMorning);

  std::vector<std::string> logged;
  const auto report = risk::flatten_on_daily_loss(*session->handle, lock, kMorning + 1,
                                                  [&](const std::string& line) { logged.push_back(line); });
  EXPECT_TRUE(report.ran);
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 2u) << testing::PrintToString(logged);
  std::vector<std::string> closes;
  for (const auto& request : sim->requests("POST", "/api/positions/close")) closes.push_back(request.body);
  EXPECT_EQ(closes.size(), 4u) << testing::PrintToString(logged);
  for (const char* code : {"P-9120001-1001", "P-9120001-1002", "P-9120001-1003", "P-9120001-1004"}) {
    EXPECT_EQ(std::count_if(closes.begin(), closes.end(),
                            [&](const std::string& body) { return body.find(code) != std::string::npos; }),
              1)
        << code;
  }
  EXPECT_THAT(logged.front(), testing::StartsWith("Flatten on daily loss started"));

  EXPECT_FALSE(risk::flatten_on_daily_loss(*session->handle, lock, kMorning + 2, {}).ran);
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 2u);
  EXPECT_EQ(sim->requests("POST", "/api/positions/close").size(), 4u);
}

}  // namespace
