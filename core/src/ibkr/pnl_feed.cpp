#include "ibkr/pnl_feed.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "base/debug.hpp"
#include "ibkr/error_cause.hpp"
#include "ibkr/snapshots.hpp"

namespace vellix_core::ibkr {

struct PnlFeed::Subscription {
  std::string account_id;
  tws::Stream<tws::PnL> stream;
};

PnlFeed::PnlFeed(std::weak_ptr<tws::TwsApi> client, Timing timing)
    : client_(std::move(client)), timing_(timing) {}

Result<void> PnlFeed::follow(const std::string& account_id) {
  std::lock_guard follow_lock(follow_mutex_);
  std::shared_ptr<Subscription> previous;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return ok();
    if (current_ && current_->account_id == account_id) return ok();
    previous = std::exchange(current_, nullptr);
  }
  // The old account's figures stop before the new account's are asked for.
  if (previous) previous->stream.cancel();

  auto client = client_.lock();
  if (!client) return Error::config("IBKR client disconnected", Error::Cause::disconnected);
  auto stream = client->pnl(account_id, "");
  if (!stream) {
    return Error::config(fmt::format("Failed to start P&L stream: {}", stream.error().text()),
                         cause_of(stream.error()));
  }
  auto made = std::make_shared<Subscription>();
  made->account_id = account_id;
  made->stream = std::move(*stream);

  std::optional<EventSender> events;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      made->stream.cancel();
      return ok();
    }
    current_ = made;
    events = events_;
  }
  if (events) start_reader(made, *events);
  return ok();
}

void PnlFeed::attach(const EventSender& events) {
  std::shared_ptr<Subscription> current;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_ = events;
    current = current_;
  }
  if (current) start_reader(current, events);
}

void PnlFeed::start_reader(const std::shared_ptr<Subscription>& subscription,
                           const EventSender& events) {
  const auto read = [client = client_, timing = timing_, subscription, events] {
    while (auto update = subscription->stream.next()) {
      auto connection = client.lock();
      if (!connection) break;
      const auto summary =
          fetch_account_summary(*connection, subscription->account_id, timing.snapshot_bound);
      connection.reset();
      // The P&L figures below replace the summary's own.
      types::AccountMetrics metrics = summary.value_or(types::AccountMetrics{});
      metrics.openPl = update->unrealized_pnl;
      metrics.dayClosedPl = update->realized_pnl.value_or(0.0);
      metrics.dayNetPl = update->daily_pnl;
      if (!events.send(broker::event::AccountMetrics{metrics, subscription->account_id})) break;
    }
  };
  try {
    std::thread(read).detach();
  } catch (const std::system_error& error) {
    debug::print_line("[ibkr] could not start the P&L stream thread: {}", error.what());
  }
}

void PnlFeed::close() {
  std::shared_ptr<Subscription> current;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    current = std::exchange(current_, nullptr);
    events_.reset();
  }
  if (current) current->stream.cancel();
}

}  // namespace vellix_core::ibkr
