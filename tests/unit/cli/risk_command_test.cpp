// vellix-cli risk against the fake broker: the figures read off the state (exits not counted
// against max_open_orders), the exact table and JSON, and the command locking the account
// from the day P&L into the state file, or saying the figure did not arrive.
#include "risk_command.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "integration/test_files.hpp"
#include "unit/cli/fake_broker.hpp"

namespace vellix_cli {
namespace {

using namespace std::chrono_literals;
using vellix_core::types::Order;
using vellix_core::types::Position;

Position position(const std::string& symbol, double quantity, double cost) {
  Position p;
  p.symbol = symbol;
  p.quantity = quantity;
  p.cost = cost;
  p.positionKey = vellix_core::types::PositionKey{symbol, "P-" + symbol};
  return p;
}

Order order(const std::string& id, const std::string& side, const std::string& type,
            const std::string& status) {
  Order o;
  o.orderId = id;
  o.instrument = "AAPL";
  o.side = side;
  o.type = type;
  o.status = status;
  o.quantity = 100;
  return o;
}

vellix_core::config::RiskConfig every_limit() {
  vellix_core::config::RiskConfig l;
  l.max_order_quantity = 1000;
  l.max_order_value = 50000;
  l.max_position_quantity = 500;
  l.max_position_value = 100000;
  l.price_band_percent = 2.5;
  l.max_open_orders = 5;
  l.max_daily_loss = 1000;
  l.warn_daily_loss = 800;
  l.flatten_on_daily_loss = true;
  l.max_orders_per_second = 1;
  return l;
}

RiskReport locked_report() {
  vellix_core::state::AppState state;
  vellix_core::types::Account account;
  account.id = "9120001";
  state.current_account = account;
  state.positions = {position("AAPL", 100, 17850), position("MSFT", 0, 0), position("TSLA", -20, -5026)};
  state.orders = {order("1", "BUY", "LIMIT", "WORKING"), order("2", "SELL", "STOP", "WORKING"),
                  order("3", "BUY", "LIMIT", "FILLED")};
  RiskReport report = risk_report_of(state, every_limit());
  report.day_pnl = -1012.5;
  report.lock = vellix_core::risk::LossLock{
      "the day's loss 1,012.50 has reached max_daily_loss 1,000.00", "2027-01-01 00:00 New York time",
      1798779600};
  return report;
}

TEST(RiskReport, CountsWorkingOrdersWithoutExitsAndSkipsFlatPositions) {
  const RiskReport report = locked_report();
  EXPECT_EQ(report.account_id, "9120001");
  EXPECT_EQ(report.working_orders, 2u);
  EXPECT_EQ(report.working_exits, 1u) << "the SELL stop protects the long AAPL";
  ASSERT_EQ(report.positions.size(), 2u);
  EXPECT_EQ(report.positions[1].symbol, "TSLA");
  EXPECT_EQ(report.positions[1].value, 5026.0);
}

TEST(RiskReport, PrintsEveryLimitBesideTodaysFiguresAndTheLock) {
  StringOutput out;
  print_risk_report(locked_report(), out);
  EXPECT_EQ(out.text(),
            "Risk of account 9120001\n"
            "Limit                           Setting  Today\n"
            "max_order_quantity                 1000\n"
            "max_order_value               50,000.00\n"
            "max_position_quantity               500  per position, below\n"
            "max_position_value           100,000.00  per position, below\n"
            "price_band_percent                  2.5\n"
            "max_open_orders                       5  1 working order (and 1 exit, not counted)\n"
            "max_daily_loss                 1,000.00  day P&L -1,012.50, a loss of 1,012.50\n"
            "warn_daily_loss                  800.00\n"
            "flatten_on_daily_loss              true\n"
            "max_orders_per_second                 1\n"
            "\n"
            "Position                        Quantity  Value at cost\n"
            "AAPL                          100 of 500  17,850.00 of 100,000.00\n"
            "TSLA                     20 of 500 short  5,026.00 of 100,000.00\n"
            "\n"
            "Locked until 2027-01-01 00:00 New York time: the day's loss 1,012.50 has reached "
            "max_daily_loss 1,000.00; only orders that reduce a position are accepted\n");

  RiskReport bare;
  bare.account_id = "DU111";
  StringOutput unset;
  print_risk_report(bare, unset);
  EXPECT_NE(unset.text().find("max_daily_loss                  not set  the day P&L did not arrive\n"),
            std::string::npos);
  EXPECT_NE(unset.text().find("\nNo open positions.\n\nNot locked.\n"), std::string::npos);
}

TEST(RiskReport, JsonHasEveryLimitNullWhenUnsetAndTheLock) {
  RiskReport report = locked_report();
  report.limits.max_order_value.reset();
  StringOutput out;
  print_risk_report_json(report, out);
  const auto doc = boost::json::parse(out.text()).as_object();
  EXPECT_EQ(doc.at("account"), "9120001");
  const auto& limits = doc.at("limits").as_object();
  EXPECT_EQ(limits.size(), 10u);
  EXPECT_TRUE(limits.at("max_order_value").is_null());
  EXPECT_EQ(limits.at("max_open_orders"), 5);
  EXPECT_EQ(limits.at("flatten_on_daily_loss"), true);
  const auto& today = doc.at("today").as_object();
  EXPECT_EQ(today.at("day_pnl"), -1012.5);
  EXPECT_EQ(today.at("working_orders"), 1);
  EXPECT_EQ(today.at("working_exits"), 1);
  EXPECT_EQ(today.at("positions").as_array().size(), 2u);
  const auto& lock = doc.at("lock").as_object();
  EXPECT_EQ(lock.at("locked"), true);
  EXPECT_EQ(lock.at("until"), "2027-01-01 00:00 New York time");
  EXPECT_EQ(lock.at("until_unix"), 1798779600);
}

class RiskCommandTest : public ::testing::Test {
 protected:
  vellix_test::TempDir dir{"vellix-risk-cli"};
  void SetUp() override { ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1); }

  std::shared_ptr<fake::FakeScript> script = std::make_shared<fake::FakeScript>();
  StringOutput out;
  StringOutput err;
};

TEST_F(RiskCommandTest, ADayLossAtTheLimitLocksTheAccountInItsStateFile) {
  auto session = fake::fake_session(script, "9120001");
  vellix_core::types::AccountMetrics metrics;
  metrics.dayClosedPl = -700.0;
  metrics.dayOpenPl = -312.5;
  session.state.metrics = metrics;
  EXPECT_EQ(risk_command(every_limit(), std::move(session), out, err, OutputForm::table, 50ms),
            ExitStatus::success);
  EXPECT_NE(out.text().find("\nLocked until "), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("day P&L -1,012.50"), std::string::npos);
  EXPECT_NE(err.text().find("Locked: the day's loss 1,012.50 has reached max_daily_loss 1,000.00"),
            std::string::npos)
      << err.text();
  const auto file = dir.path() / "vellix" / "daily-loss-fake-9120001.state";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Nothing was sent, though flatten_on_daily_loss is set: a report never trades.
  for (const auto& call : script->recorded()) EXPECT_EQ(call, "start");
}

TEST_F(RiskCommandTest, SaysWhenTheDayPnlDidNotArrive) {
  auto session = fake::fake_session(script, "9120001");
  EXPECT_EQ(risk_command(every_limit(), std::move(session), out, err, OutputForm::table, 50ms),
            ExitStatus::failure);
  EXPECT_NE(out.text().find("the day P&L did not arrive"), std::string::npos);
  EXPECT_NE(out.text().find("Not locked."), std::string::npos);
  EXPECT_EQ(err.text(), "risk: the day P&L did not arrive within 0.05 s\n");
}

}  // namespace
}  // namespace vellix_cli
