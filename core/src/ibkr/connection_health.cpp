#include "ibkr/connection_health.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "base/debug.hpp"
#include "ibkr/quote_feed.hpp"

namespace vellix_core::ibkr {

namespace {

constexpr std::int32_t kConnectivityLost = 1100;
constexpr std::int32_t kRestoredDataLost = 1101;
constexpr std::int32_t kRestoredDataKept = 1102;

bool connection_open(const IbkrHandle& handle) {
  auto client = handle.client();
  return client && (*client)->connected();
}

void watch(tws::Stream<tws::Notice>& notices, const IbkrHandle& handle,
           const Sender<broker::BrokerEvent>& events) {
  const auto& shutdown = *handle.shutdown_flag();
  // Looks up between slices: TWS may stay quiet for hours, and a consumer that let go of the
  // receiver or a disconnect must still end this thread.
  while (!shutdown.load() && events.receiver_alive()) {
    auto notice = notices.next_until(std::chrono::steady_clock::now() + handle.timing().poll_slice);
    if (!notice) {
      if (notices.timed_out() && connection_open(handle)) continue;
      return;  // the connection ended
    }
    auto health = connection_health_from(*notice);
    if (!health) continue;
    if (!events.send(std::move(*health))) return;
    if (notice->code == kRestoredDataLost) handle.quotes()->resubscribe();
  }
}

}  // namespace

namespace {

using State = broker::event::ConnectionHealthState;
using Subject = broker::event::HealthSubject;

struct FarmNotice {
  std::int32_t code;
  State state;
  Subject subject;
};

constexpr FarmNotice kFarmNotices[] = {
    {2103, State::Lost, Subject::market_data_farm},
    {2104, State::Restored, Subject::market_data_farm},
    {2105, State::Lost, Subject::historical_data_farm},
    {2106, State::Restored, Subject::historical_data_farm},
    {2107, State::Restored, Subject::historical_data_farm},
    {2108, State::Restored, Subject::market_data_farm},
    {2157, State::Lost, Subject::security_definition_farm},
    {2158, State::Restored, Subject::security_definition_farm},
};

// TWS puts the farm's name last: "Market data farm connection is broken:usfarm", and for the
// inactive farms without a colon, "... available upon demand.usopt".
std::string farm_named_in(const std::string& text) {
  const auto cut = text.find_last_of(":.");
  if (cut == std::string::npos || cut + 1 >= text.size()) return {};
  std::string farm = text.substr(cut + 1);
  if (farm.find(' ') != std::string::npos) return {};
  return farm;
}

}  // namespace

std::optional<broker::event::ConnectionHealth> connection_health_from(const tws::Notice& notice) {
  switch (notice.code) {
    case kConnectivityLost: return broker::event::ConnectionHealth{State::Lost, notice.text};
    case kRestoredDataLost:
    case kRestoredDataKept: return broker::event::ConnectionHealth{State::Restored, notice.text};
    default: break;
  }
  for (const FarmNotice& farm : kFarmNotices) {
    if (farm.code == notice.code) {
      return broker::event::ConnectionHealth{farm.state, notice.text, farm.subject, farm_named_in(notice.text)};
    }
  }
  return std::nullopt;
}

void start_connection_health(const std::shared_ptr<IbkrHandle>& handle,
                             const Sender<broker::BrokerEvent>& events) {
  handle->quotes()->attach(events);
  auto client = handle->client();
  if (!client) return;
  auto notices = (*client)->notices();
  client->reset();
  if (!notices) {
    debug::print_line("[ibkr] cannot watch TWS's connection notices: {}", notices.error().text());
    return;
  }
  try {
    std::thread([handle, events, notices = std::move(*notices)]() mutable {
      watch(notices, *handle, events);
      // A consumer that let go of the receiver is done, and its last line is out: this
      // thread ends without one of its own.
      const bool let_go = !events.receiver_alive();
      notices.cancel();
      // The quote feed holds a sender for the quote threads it starts: once the connection is
      // gone (or nobody listens) it must let go, so that the receiver sees the channel close.
      handle->quotes()->close();
      if (!let_go) debug::print_line("[ibkr] connection health thread exited");
    }).detach();
  } catch (const std::system_error& error) {
    debug::print_line("[ibkr] could not start the connection health thread: {}", error.what());
  }
}

}  // namespace vellix_core::ibkr
