// The order throttle on the real clock: a new order or change that gets no turn within a
// second is refused with the rule and its figure, an exit waits as long as it takes, and the
// handle paces every order operation (and the adapter's later requests) but no read.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "risk/order_throttle.hpp"
#include "risk/throttle_handle.hpp"

namespace vellix_core::risk {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(OrderThrottle, ANewOrderOrChangeWithoutATurnWithinASecondIsRefusedAnExitWaits) {
  // One turn every 2.5 s: the first goes at once, nothing else within the next second.
  OrderThrottle throttle(0.4);
  ASSERT_TRUE(throttle.admit(OrderRequest::new_order));
  const auto refused_after_a_second = [&](OrderRequest request, const char* text) {
    const auto start = Clock::now();
    auto refused = throttle.admit(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), text);
    EXPECT_EQ(refused.error().cause(), Error::Cause::limit);
    EXPECT_GE(seconds_since(start), 0.95);
    EXPECT_LT(seconds_since(start), 1.4);
  };
  refused_after_a_second(OrderRequest::new_order, "Refused: max_orders_per_second 0.4 reached; the order was not sent");

  // The exit waits the 1.5 s to the next turn.
  const auto start = Clock::now();
  EXPECT_TRUE(throttle.admit(OrderRequest::exit));
  EXPECT_GE(seconds_since(start), 1.4);
  EXPECT_LT(seconds_since(start), 2.0);

  refused_after_a_second(OrderRequest::change, "Refused: max_orders_per_second 0.4 reached; the change was not sent");
}

// Counts what reaches the adapter, and sends a change as DXtrade does: the cancel, then the
// replacement in the turn reserved before it.
class CountingAdapter : public broker::BrokerHandle {
 public:
  int orders = 0;
  int reads = 0;
  std::vector<Clock::time_point> change_requests;
  std::shared_ptr<broker::OrderPacing> pacing;

  void set_order_pacing(std::shared_ptr<broker::OrderPacing> p) override { pacing = std::move(p); }

  Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                  std::optional<double>, const std::string&, const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    return sent();
  }
  Result<broker::OrderAnswer> place_ticket(const types::OrderTicket&) override {
    ++orders;
    return broker::OrderAnswer{};
  }
  Result<broker::OrderAnswer> modify_order(const std::string&, const std::string&, const types::OrderChange&) override {
    broker::PacedRequest replacement(pacing);
    change_requests.push_back(Clock::now());
    replacement.await();
    change_requests.push_back(Clock::now());
    orders += 2;
    return broker::OrderAnswer{};
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override { return sent(); }
  Result<std::string> close_position(const std::string&, const std::string&) override { return sent(); }
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string&) override {
    ++reads;
    return std::vector<types::SymbolSuggest>{};
  }
  Result<types::Instrument> get_instrument_info(const std::string&) override {
    ++reads;
    return types::Instrument{};
  }
  Result<void> switch_account(const std::string&) override { return ok(); }
  std::string broker_name() const override { return "counting"; }

 private:
  Result<std::string> sent() {
    ++orders;
    return std::string("sent");
  }
};

TEST(ThrottleHandle, PacesOrderOperationsAndTheAdaptersLaterRequestsButNoRead) {
  auto adapter = std::make_shared<CountingAdapter>();
  ThrottleHandle handle(adapter, std::make_shared<OrderThrottle>(10));
  ASSERT_NE(adapter->pacing, nullptr);

  auto start = Clock::now();
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(handle.get_instrument_info("AAPL"));
  EXPECT_LT(seconds_since(start), 0.05);

  // Six operations are five intervals of 100 ms, whatever they are.
  start = Clock::now();
  ASSERT_TRUE(handle.place_ticket(types::OrderTicket{}));
  ASSERT_TRUE(handle.place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt));
  ASSERT_TRUE(handle.cancel_order("1", "2"));
  ASSERT_TRUE(handle.close_position("P", "AAPL"));
  ASSERT_TRUE(handle.close_position_checked("P", "AAPL"));
  ASSERT_TRUE(handle.place_ticket(types::OrderTicket{}));
  EXPECT_GE(seconds_since(start), 0.48);
  EXPECT_LT(seconds_since(start), 1.0);
  EXPECT_EQ(adapter->orders, 6);

  // A change is two requests: the replacement a turn after the cancel.
  ASSERT_TRUE(handle.modify_order("1", "2", types::OrderChange{}));
  ASSERT_EQ(adapter->change_requests.size(), 2U);
  EXPECT_GE(std::chrono::duration<double>(adapter->change_requests[1] - adapter->change_requests[0]).count(), 0.095);
  EXPECT_EQ(adapter->reads, 30);
}

TEST(ThrottleHandle, OnlyAConfiguredRatePutsTheSessionBehindIt) {
  broker::BrokerSession session;
  session.handle = std::make_shared<CountingAdapter>();
  throttle_orders(session, config::RiskConfig{});
  EXPECT_EQ(std::dynamic_pointer_cast<ThrottleHandle>(session.handle), nullptr);
  config::RiskConfig risk;
  risk.max_orders_per_second = 5;
  throttle_orders(session, risk);
  EXPECT_NE(std::dynamic_pointer_cast<ThrottleHandle>(session.handle), nullptr);
}

}  // namespace
}  // namespace vellix_core::risk
