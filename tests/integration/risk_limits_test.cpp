// The order check in front of both brokers, connected as the programs connect: a refused order
// never reaches the stand-in, a reducing order and a change that lowers risk go out, and the
// stream's figures stand in for the connect-time ones once a consumer feeds the book.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"
#include "risk/clock.hpp"
#include "risk/new_york_day.hpp"
#include "risk/risk_book.hpp"
#include "risk/risk_guard.hpp"
#include "integration/ibkr_fixture.hpp"
#include "integration/sim_fixture.hpp"

namespace {

using vellix_test::IbkrRun;
using vellix_test::Keyring;
using vellix_test::SimRun;
namespace broker = vellix_core::broker;
namespace types = vellix_core::types;

// Reads the session's events into its risk feed, as the programs' readers do, while it lives.
class Feeder {
 public:
  explicit Feeder(broker::BrokerSession& session) {
    auto stream = broker::start(std::move(session.streamer));
    EXPECT_TRUE(stream) << stream.error().display();
    if (!stream) return;
    thread_ = std::move(stream->thread);
    reader_ = std::thread([this, feed = session.risk_feed, events = std::move(stream->events)]() mutable {
      broker::BrokerEvent ev;
      while (!stop_) {
        const auto status = events.recv_for(std::chrono::milliseconds(20), ev);
        if (status == vellix_core::RecvStatus::Closed) break;
        if (status == vellix_core::RecvStatus::Ok) feed->observe(ev);
      }
    });
  }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  ~Feeder() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread reader_;
  broker::ThreadHandle thread_;
};

types::OrderChange quantity_to(double quantity) {
  types::OrderChange change;
  change.quantity = quantity;
  return change;
}

// Waits for what `limits` need of an order in `symbol`, as vellix-cli does.
bool await_live_figures(const broker::BrokerSession& session, const std::string& symbol) {
  auto book = std::dynamic_pointer_cast<vellix_core::risk::RiskBook>(session.risk_feed);
  if (!book) return false;
  const auto needs = vellix_core::risk::live_needs(book->limits(), true);
  return book->wait_until(
      [&](const vellix_core::risk::AccountView& view) {
        return vellix_core::risk::has_live_figures(needs, view, symbol, book->now_ms());
      },
      std::chrono::seconds(10));
}

std::string refusal(const vellix_core::Result<std::string>& r) { return r ? "sent: " + *r : r.error().text(); }

// dxtrade-sim's account 9120001: long 100 AAPL, 40 MSFT, short 20 TSLA; a working BUY 10 AMD
// limit (7730001) and a SELL 25 AAPL limit; cent prices, whole shares.
TEST(RiskLimits, DxtradeRefusesBeforeTheWireAndLetsReducingOrdersAndLowerRiskChangesThrough) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(sim->base_url()));
  ASSERT_TRUE(config) << config.error().display();
  config->risk.max_order_value = 50'000;
  config->risk.max_order_quantity = 8;
  config->risk.max_position_quantity = 90;
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;

  const struct {
    const char* symbol;
    const char* side;
    double quantity;
    double price;
    std::string refusal;
  } refused[] = {
      {"AMD", "BUY", 1e9, 150.0, "Refused: the order's quantity 1,000,000,000 is above max_order_quantity 8"},
      {"AMD", "BUY", 5, 150.005,
       "Refused: the limit price 150.005 is off AMD's price increment 0.01; the nearest valid prices are 150 and "
       "150.01"},
      {"AMD", "BUY", 0.5, 150.0,
       "Refused: the quantity 0.5 is not a multiple of AMD's quantity increment 1; the nearest valid quantity is 1"},
      {"MSFT", "BUY", 8, 7000.0, "Refused: the order's value 56,000.00 is above max_order_value 50,000.00"},
      {"AAPL", "BUY", 1, 180.0,
       "Refused: the position in AAPL would be 101 if this order and the working BUY orders filled, above "
       "max_position_quantity 90"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.refusal);
    auto placed = handle.place_order(r.symbol, r.side, r.quantity, "LIMIT", r.price, "DAY", std::nullopt, std::nullopt);
    EXPECT_EQ(refusal(placed), r.refusal);
  }
  EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty());
  for (const auto& r : sim->requests("POST", "/api/prospectiveMetrics/orders/single")) ADD_FAILURE() << r.body;

  // Long 100 AAPL, above the position cap: selling some reduces it and goes out.
  auto reducing = handle.place_order("AAPL", "SELL", 5, "LIMIT", 181.0, "DAY", std::nullopt, std::nullopt);
  EXPECT_TRUE(reducing) << reducing.error().display();
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 1u);

  // Changes need the push: the book then follows it. The working AMD order of 10 is above the
  // quantity cap already; a smaller quantity only lowers risk, a larger one is refused.
  Feeder feeder(*session);
  auto larger = handle.modify_order("9120001", "7730001", quantity_to(12));
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error().text(), "Refused: the order's quantity 12 is above max_order_quantity 8");
  EXPECT_TRUE(sim->requests("DELETE", "/api/orders/cancel").empty());
  auto smaller = handle.modify_order("9120001", "7730001", quantity_to(9));
  EXPECT_TRUE(smaller) << smaller.error().display();
  EXPECT_FALSE(sim->requests("DELETE", "/api/orders/cancel").empty());
}

// tws-sim's DU1234567: long 100 AAPL with a working SELL 50 stop at 170 (an exit), a working
// BUY 10 AMD limit of TWS itself; the other managed account works a SPY order.
TEST(RiskLimits, IbkrRefusesBeforeTheWireFromFreshReadsAndTheContractsTick) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(*sim, vellix_test::ibkr_client(91)));
  ASSERT_TRUE(config) << config.error().display();
  config->risk.max_order_value = 50'000;
  config->risk.max_order_quantity = 60;
  config->risk.max_position_quantity = 105;
  config->risk.max_open_orders = 2;
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;

  const struct {
    const char* symbol;
    const char* side;
    double quantity;
    double price;
    std::string refusal;
  } refused[] = {
      {"AAPL", "BUY", 1e9, 180.0, "Refused: the order's quantity 1,000,000,000 is above max_order_quantity 60"},
      {"MSFT", "BUY", 10, 5001.0, "Refused: the order's value 50,010.00 is above max_order_value 50,000.00"},
      {"AAPL", "BUY", 1, 180.005,
       "Refused: the limit price 180.005 is off AAPL's price increment 0.01; the nearest valid prices are 180 and "
       "180.01"},
      {"AAPL", "BUY", 10, 180.0,
       "Refused: the position in AAPL would be 110 if this order and the working BUY orders filled, above "
       "max_position_quantity 105"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.refusal);
    auto placed = handle.place_order(r.symbol, r.side, r.quantity, "LIMIT", r.price, "DAY", std::nullopt, std::nullopt);
    EXPECT_EQ(refusal(placed), r.refusal);
  }
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());

  // Beside the stop's 50, a sell of 50 reduces the long 100 and goes out, though the position
  // is above its cap. The stop is an exit and SPY's order another account's: AMD's was the one
  // order counted, so the sell fills max_open_orders and the next order is refused.
  auto reducing = handle.place_order("AAPL", "SELL", 50, "LIMIT", 181.0, "DAY", std::nullopt, std::nullopt);
  ASSERT_TRUE(reducing) << reducing.error().display();
  ASSERT_EQ(sim->await_messages("PLACE_ORDER", 1).size(), 1u);
  auto third = handle.place_order("AMD", "BUY", 1, "LIMIT", 150.0, "DAY", std::nullopt, std::nullopt);
  EXPECT_EQ(refusal(third), "Refused: the account has 2 working orders besides exits, max_open_orders 2");

  // A smaller sell only lowers risk; a larger one would open a short beside the stop and is
  // held to the caps.
  const std::string id = reducing->substr(6, reducing->find(' ', 6) - 6);
  auto larger = handle.modify_order("DU1234567", id, quantity_to(70));
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error().text(), "Refused: the order's quantity 70 is above max_order_quantity 60");
  EXPECT_EQ(sim->messages("PLACE_ORDER").size(), 1u);
  auto smaller = handle.modify_order("DU1234567", id, quantity_to(40));
  EXPECT_TRUE(smaller) << smaller.error().display();
  EXPECT_EQ(sim->await_messages("PLACE_ORDER", 2).size(), 2u);
  handle.disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// The band and the day's loss need what only the stream brings: without it priced and opening
// orders are refused; with it the figures decide, and a reducing order passes the loss.
TEST(RiskLimits, DxtradeBandsAPriceAroundThePushedQuote) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(sim->base_url()));
  ASSERT_TRUE(config) << config.error().display();
  config->risk.price_band_percent = 5;
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;

  EXPECT_EQ(refusal(handle.place_order("AAPL", "BUY", 1, "LIMIT", 181.0, "DAY", std::nullopt, std::nullopt)),
            "Refused: price_band_percent 5 needs a live quote of AAPL for a priced order and there is none");
  Feeder feeder(*session);
  ASSERT_TRUE(handle.subscribe_quotes({"AAPL"}));
  ASSERT_TRUE(await_live_figures(*session, "AAPL"));
  EXPECT_EQ(refusal(handle.place_order("AAPL", "BUY", 1, "LIMIT", 200.0, "DAY", std::nullopt, std::nullopt)),
            "Refused: the limit price 200 is 10.34% from AAPL's mid 181.25, beyond price_band_percent 5");
  EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty());
  auto inside = handle.place_order("AAPL", "BUY", 1, "LIMIT", 181.0, "DAY", std::nullopt, std::nullopt);
  EXPECT_TRUE(inside) << inside.error().display();
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 1u);
}

TEST(RiskLimits, IbkrLockedByTheStreamedDailyPnlStillTakesAReducingOrderInsideTheBand) {
  IbkrRun run;
  // The lock's state file goes to the test's own folder.
  ASSERT_EQ(::setenv("XDG_STATE_HOME", (run.dir() / "state").c_str(), 1), 0);
  auto sim = run.start_sim(
      R"({"pnl": {"DU1234567": {"daily": -1200.0}}, "marketData": {"paths": {"AAPL": [180.0]}}})");
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(*sim, vellix_test::ibkr_client(92)));
  ASSERT_TRUE(config) << config.error().display();
  config->risk.max_daily_loss = 1000;
  config->risk.price_band_percent = 5;
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;

  // The account summary's realized P&L is not the day's: the check waits for the P&L stream.
  EXPECT_EQ(refusal(handle.place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt)),
            "Refused: the day's P&L has not arrived from the broker and max_daily_loss 1,000.00 is set; only orders "
            "that reduce a position are accepted until it does");
  Feeder feeder(*session);
  ASSERT_TRUE(handle.subscribe_quotes({"AAPL"}));
  ASSERT_TRUE(await_live_figures(*session, "AAPL"));
  EXPECT_EQ(refusal(handle.place_order("AAPL", "BUY", 1, "LIMIT", 180.0, "DAY", std::nullopt, std::nullopt)),
            "Refused: the day's loss 1,200.00 has reached max_daily_loss 1,000.00; only orders that reduce a "
            "position are accepted until " +
                vellix_core::risk::new_york_day_end(vellix_core::risk::now_unix())->text);
  EXPECT_EQ(refusal(handle.place_order("AAPL", "SELL", 10, "LIMIT", 250.0, "DAY", std::nullopt, std::nullopt)),
            "Refused: the limit price 250 is 38.89% from AAPL's mid 180, beyond price_band_percent 5");
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());
  auto reducing = handle.place_order("AAPL", "SELL", 10, "LIMIT", 181.0, "DAY", std::nullopt, std::nullopt);
  EXPECT_TRUE(reducing) << reducing.error().display();
  EXPECT_EQ(sim->await_messages("PLACE_ORDER", 1).size(), 1u);
  handle.disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
