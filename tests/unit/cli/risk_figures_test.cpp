// place under limits that need live figures: the stream is started for the command only when
// they do, the quote asked for, and the order judged on what arrived; a refusal is the one
// line, and nothing reaches the broker.
#include "risk_figures.hpp"

#include <gtest/gtest.h>

#include "risk/risk_guard.hpp"
#include "unit/cli/order_run.hpp"

namespace vellix_cli {
namespace {

using fake::FakeScript;
namespace broker = vellix_core::broker;
namespace risk = vellix_core::risk;
namespace types = vellix_core::types;

PlaceArgs order(const std::string& side, double quantity, double price) {
  PlaceArgs args;
  args.symbol = "AAPL";
  args.side = side;
  args.quantity = quantity;
  args.price = price;
  return args;
}

// Long 100 AAPL; the stream brings a day's loss of 1,200 and a 179.90 / 180.10 quote.
std::shared_ptr<FakeScript> losing_day() {
  auto script = std::make_shared<FakeScript>();
  types::AccountMetrics metrics;
  metrics.dayNetPl = -1200.0;
  types::PriceQuote quote;
  quote.symbol = "AAPL";
  quote.bid = 179.9;
  quote.ask = 180.1;
  script->events = {broker::event::AccountMetrics{metrics, "ACC1"}, broker::event::PriceUpdate{quote}};
  script->then = FakeScript::Then::heartbeat;
  return script;
}

// What the command wrote after the order's summary.
std::string after_summary(const std::string& err) {
  const std::string last = "  Time in force:    DAY\n";
  const auto at = err.find(last);
  return at == std::string::npos ? err : err.substr(at + last.size());
}

broker::BrokerSession guarded(const std::shared_ptr<FakeScript>& script,
                              const vellix_core::config::RiskConfig& limits) {
  auto session = fake::fake_session(script);
  types::Position aapl;
  aapl.symbol = "AAPL";
  aapl.quantity = 100;
  session.state.positions = {aapl};
  risk::guard_risk(session, limits, risk::RiskSources{}, nullptr);
  return session;
}

TEST(RiskFigures, TheStreamIsReadOnlyForLimitsThatNeedItAndDecides) {
  vellix_core::config::RiskConfig live;
  live.max_daily_loss = 1000;
  live.price_band_percent = 5;
  const struct {
    const char* name;
    vellix_core::config::RiskConfig limits;
    PlaceArgs args;
    std::vector<std::string> calls;
    std::string err;
  } cases[] = {
      {"no limit needs the stream", {}, order("BUY", 1, 180), {"place_order AAPL BUY 1 LIMIT 180 DAY none none"}, ""},
      {"an opening order on a losing day", live, order("BUY", 1, 180), {"start", "subscribe_quotes AAPL"},
       "Refused: the day's loss 1,200.00 has reached max_daily_loss 1,000.00; only orders that reduce a position "
       "are accepted\n"},
      {"a reducing order outside the band", live, order("SELL", 10, 250), {"start", "subscribe_quotes AAPL"},
       "Refused: the limit price 250 is 38.89% from AAPL's mid 180, beyond price_band_percent 5\n"},
      {"a reducing order inside the band", live, order("SELL", 10, 181),
       {"start", "subscribe_quotes AAPL", "place_order AAPL SELL 10 LIMIT 181 DAY none none"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = losing_day();
    auto r = fake::run_cli(fake::cli_of(Command::place, c.args), std::nullopt, script, guarded(script, c.limits));
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_EQ(after_summary(r.err), c.err);
    EXPECT_EQ(r.status, c.err.empty() ? ExitStatus::success : ExitStatus::failure);
  }
}

TEST(RiskFigures, FiguresThatNeverArriveRefuseAfterTheWait) {
  auto script = std::make_shared<FakeScript>();
  script->then = FakeScript::Then::heartbeat;
  vellix_core::config::RiskConfig limits;
  limits.max_daily_loss = 1000;
  const auto started = std::chrono::steady_clock::now();
  auto r = fake::run_cli(fake::cli_of(Command::place, order("BUY", 1, 180)), std::nullopt, script,
                         guarded(script, limits));
  EXPECT_GE(std::chrono::steady_clock::now() - started, kRiskFiguresWait);
  EXPECT_EQ(r.calls, std::vector<std::string>{"start"});
  EXPECT_EQ(after_summary(r.err),
            "Refused: the day's P&L has not arrived from the broker and max_daily_loss 1,000.00 is set; only orders "
            "that reduce a position are accepted until it does\n");
  EXPECT_EQ(r.status, ExitStatus::failure);
}

}  // namespace
}  // namespace vellix_cli
