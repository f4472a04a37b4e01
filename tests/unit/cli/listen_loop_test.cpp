// The shared listening loop: how it ends (deadline, the callback's stop, a closed channel) and
// that it takes nothing past the event that stopped it.
#include "listen_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vellix_cli {
namespace {

namespace broker = vellix_core::broker;
using namespace std::chrono_literals;

TEST(ListenLoop, EndsOnDeadlineStopOrClosedChannel) {
  struct Case {
    const char* name;
    bool close_channel;                 // the only sender is gone after the three events
    std::optional<std::size_t> stop_at;  // the callback says stop at this event (1-based)
    std::chrono::milliseconds deadline;  // from now; negative: already past
    ListenEnd ended;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases = {
      {"closed after the events", true, std::nullopt, 5000ms, ListenEnd::channel_closed, {"a", "b", "c"}},
      {"stopped by the callback", false, 2, 5000ms, ListenEnd::stopped, {"a", "b"}},
      {"stop wins over a closed channel", true, 3, 5000ms, ListenEnd::stopped, {"a", "b", "c"}},
      {"deadline passes", false, std::nullopt, 50ms, ListenEnd::deadline_passed, {"a", "b", "c"}},
      {"deadline already past", true, std::nullopt, -1000ms, ListenEnd::deadline_passed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = vellix_core::make_channel<broker::BrokerEvent>();
    std::optional<vellix_core::Sender<broker::BrokerEvent>> sender(std::move(tx));
    for (const char* id : {"a", "b", "c"}) {
      ASSERT_TRUE(sender->send(broker::event::Orders{id, {}}));
    }
    if (c.close_channel) sender.reset();

    std::vector<std::string> seen;
    const ListenEnd ended =
        listen_until(rx, std::chrono::steady_clock::now() + c.deadline, [&](broker::BrokerEvent& ev) {
          seen.push_back(std::get<broker::event::Orders>(ev).account_id);
          return c.stop_at == seen.size() ? Heard::stop : Heard::keep_listening;
        });
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(seen, c.seen);
    // Nothing past the last event handed over was taken from the channel.
    broker::BrokerEvent left;
    const std::size_t unread = 3 - seen.size();
    for (std::size_t i = 0; i < unread; ++i) {
      ASSERT_EQ(rx.try_recv(left), vellix_core::RecvStatus::Ok);
    }
  }
}

}  // namespace
}  // namespace vellix_cli
