// The screen's watch on the daily loss lock: its notices in the log, the header's news when the
// lock comes and goes, and the flatten started once, on the runner, with the screen told
// before its first step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/loss_watch.hpp"
#include "integration/test_files.hpp"
#include "risk/daily_loss_lock.hpp"
#include "risk/risk_book.hpp"

namespace vellix_tui {
namespace {

namespace broker = vellix_core::broker;
namespace risk = vellix_core::risk;
namespace types = vellix_core::types;

constexpr std::int64_t kMorning = 1798729200;  // 2026-12-31 10:00 New York

class FlatteningHandle : public broker::BrokerHandle {
 public:
  std::vector<std::string> calls;
  vellix_core::Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                               std::optional<double>, const std::string&,
                                               const std::optional<std::string>&,
                                               const std::optional<std::string>&) override {
    calls.push_back("place");
    return std::string("placed");
  }
  vellix_core::Result<broker::CancelAllAnswer> cancel_all_orders(const std::optional<std::string>&) override {
    calls.push_back("cancel-all");
    return broker::CancelAllAnswer{};
  }
  vellix_core::Result<std::string> cancel_order(const std::string&, const std::string&) override {
    return std::string("cancelled");
  }
  vellix_core::Result<std::vector<types::Position>> get_positions() override {
    types::Position p;
    p.symbol = "AAPL";
    p.quantity = 100;
    p.positionKey = types::PositionKey{"AAPL", "AAPL"};
    return std::vector<types::Position>{p};
  }
  vellix_core::Result<std::string> close_position(const std::string&, const std::string& symbol) override {
    calls.push_back("close " + symbol);
    return "Closed " + symbol;
  }
  vellix_core::Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<types::SymbolSuggest>{};
  }
  vellix_core::Result<types::Instrument> get_instrument_info(const std::string&) override {
    return types::Instrument{};
  }
  vellix_core::Result<void> switch_account(const std::string&) override { return vellix_core::ok(); }
  std::string broker_name() const override { return "recording"; }
};

struct Watched {
  vellix_test::TempDir dir{"vellix-loss-watch"};
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::shared_ptr<FlatteningHandle> handle = std::make_shared<FlatteningHandle>();
  std::shared_ptr<risk::DailyLossLock> lock;
  std::shared_ptr<risk::RiskBook> book;
  int jobs = 0;

  LossWatch watch(bool flatten) {
    vellix_core::config::RiskConfig limits;
    limits.max_daily_loss = 1000.0;
    limits.flatten_on_daily_loss = flatten;
    lock = std::make_shared<risk::DailyLossLock>(limits, risk::StateFile(dir.path() / "state"), kMorning);
    book = std::make_shared<risk::RiskBook>(limits, lock);
    return LossWatch(inbox, 7, handle, [book = book] { return book; }, flatten, [this](std::function<void()> job) {
      ++jobs;
      job();  // at once: the test reads what it posted
    });
  }
  // The news the screen got, as words; a log line by its first words (the lock's notice is
  // "Locked: ...").
  std::vector<std::string> news() {
    std::vector<std::string> out;
    for (auto& message : inbox->take_all()) {
      if (auto* l = std::get_if<LossLockNews>(&message)) out.push_back(l->lock ? "locked" : "not locked");
      if (auto* f = std::get_if<FlattenNews>(&message)) {
        out.push_back(f->running ? "flatten running" : "flatten ended");
      }
      if (auto* n = std::get_if<LogNote>(&message)) out.push_back(n->text.substr(0, n->text.find(':')));
    }
    return out;
  }
};

TEST(LossWatch, TellsTheScreenWhenTheLockComesAndFlattensOnce) {
  Watched w;
  LossWatch watch = w.watch(true);
  watch.look(kMorning);
  EXPECT_THAT(w.news(), ::testing::ElementsAre("not locked"));
  watch.look(kMorning + 1);
  EXPECT_TRUE(w.news().empty()) << "nothing changed, nothing posted";

  w.lock->observe_day_pnl(-1012.5, kMorning + 2);
  watch.look(kMorning + 2);
  EXPECT_THAT(w.news(), ::testing::ElementsAre(
                            "Locked", "locked", "flatten running",
                            "Flatten on daily loss started (the day's loss 1,012.50 has reached max_daily_loss 1,000.00)",
                            "Flatten", "Flatten", "Flatten on daily loss done", "flatten ended"));
  EXPECT_THAT(w.handle->calls, ::testing::ElementsAre("cancel-all", "close AAPL"));

  w.lock->observe_day_pnl(-1500.0, kMorning + 3);
  watch.look(kMorning + 3);
  EXPECT_TRUE(w.news().empty()) << "the same lock, deeper: nothing new";
  watch.look(kMorning + 24 * 3600);  // the next day: the lock is over
  EXPECT_THAT(w.news(), ::testing::ElementsAre("not locked"));
  EXPECT_EQ(w.jobs, 1);
  EXPECT_EQ(w.handle->calls.size(), 2u);
}

TEST(LossWatch, WithoutTheSettingTheLockShowsAndNothingIsSent) {
  Watched w;
  LossWatch watch = w.watch(false);
  w.lock->observe_day_pnl(-1012.5, kMorning);
  watch.look(kMorning);
  EXPECT_THAT(w.news(), ::testing::ElementsAre("Locked", "locked"));
  EXPECT_EQ(w.jobs, 0);
  EXPECT_TRUE(w.handle->calls.empty());
}

}  // namespace
}  // namespace vellix_tui
