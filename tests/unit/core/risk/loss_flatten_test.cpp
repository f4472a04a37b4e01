// The flatten on a daily loss: cancels first, then closes each position read afresh, once,
// by the one program that claimed it in the state file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/test_files.hpp"
#include "risk/loss_flatten.hpp"

namespace vellix_core::risk {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kMorning = 1798729200;  // 2026-12-31 10:00 New York

types::Position position(const std::string& symbol, double quantity) {
  types::Position p;
  p.symbol = symbol;
  p.quantity = quantity;
  p.positionKey = types::PositionKey{symbol, symbol + "-code"};
  return p;
}

// Records each call in the order the broker would see them.
class RecordingHandle : public broker::BrokerHandle {
 public:
  std::vector<std::string> calls;
  std::vector<types::Position> positions;
  bool positions_fail = false;

  Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                  std::optional<double>, const std::string&,
                                  const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    calls.push_back("place");
    return std::string("placed");
  }
  Result<broker::CancelAllAnswer> cancel_all_orders(const std::optional<std::string>& symbol) override {
    calls.push_back(symbol ? "cancel-all " + *symbol : "cancel-all");
    broker::CancelAllAnswer answer;
    answer.cancelled = {"BUY 10 AAPL LIMIT 170.00", "SELL 50 MSFT STOP 300.00"};
    answer.remaining.push_back({"12", "SELL 50 AAPL STOP 170.00", "placed by client 0"});
    return answer;
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override {
    calls.push_back("cancel");
    return std::string("cancelled");
  }
  Result<std::string> close_position(const std::string& code, const std::string& symbol) override {
    calls.push_back("close " + code + " " + symbol);
    if (symbol == "TSLA") return Error::http("platform busy", Error::Cause::server_error);
    return "Closed " + symbol;
  }
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<types::SymbolSuggest>{};
  }
  Result<types::Instrument> get_instrument_info(const std::string&) override { return types::Instrument{}; }
  Result<void> switch_account(const std::string&) override { return ok(); }
  Result<std::vector<types::Position>> get_positions() override {
    calls.push_back("positions");
    if (positions_fail) return Error::http("timed out", Error::Cause::timed_out);
    return positions;
  }
  std::string broker_name() const override { return "recording"; }
};

class LossFlattenTest : public ::testing::Test {
 protected:
  vellix_test::TempDir dir{"vellix-flatten"};
  std::filesystem::path path = dir.path() / "vellix" / "daily-loss-dxtrade-9120001.state";
  RecordingHandle handle;

  std::unique_ptr<DailyLossLock> locked(bool flatten = true) {
    config::RiskConfig risk;
    risk.max_daily_loss = 1000.0;
    risk.flatten_on_daily_loss = flatten;
    auto lock = std::make_unique<DailyLossLock>(risk, StateFile(path), kMorning);
    lock->observe_day_pnl(-1012.5, kMorning);
    return lock;
  }
};

TEST_F(LossFlattenTest, CancelsEveryOrderThenClosesEachPositionReadAfterwardsOnce) {
  handle.positions = {position("AAPL", 100), position("MSFT", 0), position("TSLA", -5),
                      position("EURUSD", 0.5)};
  auto lock = locked();
  std::vector<std::string> logged;
  const FlattenReport report =
      flatten_on_daily_loss(handle, *lock, kMorning + 1, [&](const std::string& line) { logged.push_back(line); });

  EXPECT_THAT(handle.calls, ElementsAre("cancel-all", "positions", "close AAPL-code AAPL",
                                        "close TSLA-code TSLA", "close EURUSD-code EURUSD"));
  EXPECT_TRUE(report.ran);
  EXPECT_FALSE(report.flat);
  EXPECT_EQ(logged, report.lines);
  EXPECT_THAT(report.lines,
              ElementsAre("Flatten on daily loss started (the day's loss 1,012.50 has reached "
                          "max_daily_loss 1,000.00): cancelling every working order, then closing "
                          "every position",
                          "Flatten: 2 working orders cancelled",
                          "Flatten: order 12 (SELL 50 AAPL STOP 170.00) is still working: placed by client 0",
                          "Flatten: closing 100 AAPL: Closed AAPL",
                          "Flatten: closing -5 TSLA failed: HTTP error: platform busy",
                          "Flatten: closing 0.5 EURUSD: Closed EURUSD",
                          "Flatten on daily loss done, not flat: see the lines above"));

  handle.calls.clear();
  EXPECT_FALSE(flatten_on_daily_loss(handle, *lock, kMorning + 2, {}).ran);
  EXPECT_TRUE(handle.calls.empty()) << "a second call of the day does nothing";
}

TEST_F(LossFlattenTest, OnlyOneProgramOnTheAccountFlattens) {
  handle.positions = {position("AAPL", 100)};
  auto screen = locked();
  auto command = locked();
  RecordingHandle other;
  other.positions = handle.positions;
  EXPECT_TRUE(flatten_on_daily_loss(handle, *screen, kMorning + 1, {}).ran);
  const FlattenReport second = flatten_on_daily_loss(other, *command, kMorning + 2, {});
  EXPECT_FALSE(second.ran);
  EXPECT_TRUE(second.lines.empty());
  EXPECT_TRUE(other.calls.empty());
}

TEST_F(LossFlattenTest, NothingIsSentWithoutTheSettingALockOrAStateFile) {
  {
    auto lock = locked(false);
    EXPECT_FALSE(flatten_on_daily_loss(handle, *lock, kMorning + 1, {}).ran);
  }
  {
    auto lock = locked();
    EXPECT_FALSE(flatten_on_daily_loss(handle, *lock, kMorning + 24 * 3600, {}).ran) << "the lock ended";
  }
  std::filesystem::remove_all(path.parent_path());
  std::ofstream(path.parent_path().string()) << "x";  // the folder cannot be made
  auto lock = locked();
  const FlattenReport report = flatten_on_daily_loss(handle, *lock, kMorning + 1, {});
  EXPECT_FALSE(report.ran);
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_THAT(report.lines[0], ::testing::StartsWith("Flatten on daily loss not started: cannot create the folder"));
  EXPECT_TRUE(handle.calls.empty());
}

TEST_F(LossFlattenTest, PositionsThatCannotBeReadAreLeftToTheTrader) {
  handle.positions_fail = true;
  auto lock = locked();
  const FlattenReport report = flatten_on_daily_loss(handle, *lock, kMorning + 1, {});
  EXPECT_THAT(handle.calls, ElementsAre("cancel-all", "positions"));
  EXPECT_FALSE(report.flat);
  EXPECT_EQ(report.lines.back(),
            "Flatten: the positions could not be read: HTTP error: timed out; close them yourself");
}

}  // namespace
}  // namespace vellix_core::risk
