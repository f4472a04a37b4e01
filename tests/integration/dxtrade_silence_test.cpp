// A DXtrade platform that stops answering: every request ends at the answer time-out, a
// report's connect says the platform did not answer, an order operation says its outcome is
// unknown and is never sent again, and a push channel without an account list is named as
// such rather than taken for a live account.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "integration/sim_fixture.hpp"

namespace {

using vellix_test::Keyring;
using vellix_test::SimRun;
namespace types = vellix_core::types;
using Cause = vellix_core::Error::Cause;
using Clock = std::chrono::steady_clock;

vellix_core::dxtrade::SessionTiming short_answers() {
  vellix_core::dxtrade::SessionTiming timing;
  timing.answer_timeout = std::chrono::milliseconds(800);
  return timing;
}

TEST(DxtradeSilence, ConnectingEndsAtTheAnswerTimeOutWithTheRequestNamed) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"rules": [{"path": "/api/auth/login", "delayMs": 5000}]})");
  ASSERT_TRUE(sim->running());
  const auto start = Clock::now();
  auto session = run.connect_library(sim->base_url(), {}, short_answers());
  const auto waited = Clock::now() - start;
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().cause(), Cause::timed_out);
  EXPECT_EQ(session.error().display(),
            "HTTP error: The platform did not answer within 800 ms (" + sim->base_url() + "/api/auth/login)");
  EXPECT_LT(waited, std::chrono::seconds(4));
}

TEST(DxtradeSilence, UnansweredOrderOperationsAreOutcomeUnknownAndSentOnce) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url(), {}, short_answers());
  ASSERT_TRUE(session) << session.error().display();
  auto& handle = *session->handle;

  types::OrderTicket ticket;
  ticket.symbol = "AMD";
  ticket.side = types::OrderSide::Buy;
  ticket.type = types::OrderType::Limit;
  ticket.quantity = 5;
  ticket.limit_price = 100.0;
  ticket.instrument_id = "1005";

  // Stopped, as by SIGSTOP: connections are accepted by the kernel, nothing is answered.
  sim->pause();
  const auto placed = handle.place_ticket(ticket);
  const auto cancelled = handle.cancel_order("9120001", "7730001");
  const auto closed = handle.close_position("AAPL-9120001", "AAPL");
  const auto searched = handle.search_symbol("AA");
  sim->resume();

  const struct {
    const char* what;
    vellix_core::Error error;
    std::string text;
  } outcomes[] = {
      {"place", placed.error(),
       "outcome unknown: the platform did not answer within 800 ms; check `vellix-cli orders` before "
       "placing it again"},
      {"cancel", cancelled.error(),
       "outcome unknown: the platform did not answer within 800 ms; check `vellix-cli orders` to see "
       "whether it is still working"},
      {"close", closed.error(),
       "outcome unknown: the platform did not answer within 800 ms; check `vellix-cli positions` "
       "before closing it again"},
      {"search", searched.error(),
       "The platform did not answer within 800 ms (" + sim->base_url() + "/api/suggest?text=AA)"},
  };
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.error.text(), o.text) << o.what;
    EXPECT_EQ(o.error.cause(), Cause::timed_out) << o.what;
  }

  // Once the platform runs again it reads what was sent: each request exactly once.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 1u);
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 1u);
  EXPECT_EQ(sim->requests("POST", "/api/positions/close").size(), 1u);
}

TEST(DxtradeSilence, AMissingAccountListIsNamedNotTheLiveAccountGuard) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"initialDelayMs": 4000}})");
  ASSERT_TRUE(sim->running());
  auto timing = short_answers();
  timing.collection.deadline = std::chrono::milliseconds(1000);
  auto session = run.connect_library(sim->base_url(), {}, timing);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().display(), "WebSocket error: The platform sent no account list within 1 s");
  EXPECT_EQ(session.error().cause(), Cause::timed_out);

}

}  // namespace
