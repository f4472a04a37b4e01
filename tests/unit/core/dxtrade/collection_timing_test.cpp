// The initial collection against a platform that goes quiet: each phase ends on time instead of
// waiting out a whole read time-out, and a read cut short by the phase's end is picked up
// later with nothing lost.
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "dxtrade/ws.hpp"

namespace vellix_core::dxtrade::ws {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::WsRead;
using platform::WsReadStatus;

std::string sized(const std::string& message) { return std::to_string(message.size()) + "|" + message; }

const std::string kAccounts =
    R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"A1","paperMoney":true},"availableAccounts":[{"id":"A1","paperMoney":true}]}})";

// Like a socket: a read waits for the next scripted message until its time-out, and a message
// that arrives after the time-out is still there for the next read.
class QuietConnection : public WebSocketConnection {
 public:
  explicit QuietConnection(std::deque<std::pair<Clock::time_point, WsRead>> script) : script_(std::move(script)) {}
  void set_read_timeout(std::chrono::milliseconds t) override {
    timeout_ = t;
  }
  WsRead read() override {
    const auto give_up = Clock::now() + timeout_;
    if (script_.empty() || script_.front().first > give_up) {
      std::this_thread::sleep_until(give_up);
      return {WsReadStatus::TimedOut, {}};
    }
    std::this_thread::sleep_until(script_.front().first);
    auto r = std::move(script_.front().second);
    script_.pop_front();
    return r;
  }
  void close() override {}

  std::chrono::milliseconds timeout() const { return timeout_; }
  std::size_t left() const { return script_.size(); }

 private:
  std::deque<std::pair<Clock::time_point, WsRead>> script_;
  std::chrono::milliseconds timeout_{0};
};

TEST(CollectionTiming, SettlePeriodEndsOnTimeWhenNothingMoreIsPushed) {
  const CollectionTiming timing{2000ms, 5000ms, 100ms};
  const auto start = Clock::now();
  QuietConnection conn({{start, {WsReadStatus::Text, sized(kAccounts)}},
                        {start + 1500ms, {WsReadStatus::Text, "late"}}});
  Handshake hs;
  collect_initial_state(conn, hs, timing);
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 1000ms) << "the settle period waited for a read time-out";
  EXPECT_GE(took, 100ms);
  ASSERT_TRUE(hs.state.current_account_id());
  EXPECT_EQ(*hs.state.current_account_id(), "A1");
  // The late message is left for the push thread, and the connection keeps the collection's
  // read time-out.
  EXPECT_EQ(conn.left(), 1u);
  EXPECT_EQ(conn.timeout(), 2000ms);
}

TEST(CollectionTiming, CollectionWithoutAccountsEndsAtItsDeadline) {
  const CollectionTiming timing{2000ms, 300ms, 100ms};
  const auto start = Clock::now();
  QuietConnection conn({});
  Handshake hs;
  collect_initial_state(conn, hs, timing);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1500ms) << "the collection waited for a read time-out past its deadline";
  EXPECT_TRUE(hs.state.connected);
}

}  // namespace
}  // namespace vellix_core::dxtrade::ws
