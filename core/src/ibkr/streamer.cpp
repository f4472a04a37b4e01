#include "ibkr/streamer.hpp"

#include <optional>
#include <system_error>
#include <thread>

#include "base/debug.hpp"
#include "ibkr/connection_health.hpp"
#include "ibkr/convert.hpp"
#include "ibkr/heartbeat.hpp"
#include "ibkr/position_feed.hpp"
#include "ibkr/snapshots.hpp"

namespace vellix_core::ibkr {

namespace {

using EventSender = Sender<broker::BrokerEvent>;

// Each thread's exit line is written before its sender goes, so once the receiver sees the
// channel closed every exit line is out.

// False once disconnect released the client or the connection to TWS has ended: nothing
// this thread could read would come any more.
bool tws_reachable(const IbkrHandle& handle) {
  auto client = handle.client();
  return client && (*client)->connected();
}

void poll_positions(const std::shared_ptr<IbkrHandle>& handle, const EventSender& events) {
  const Timing& timing = handle->timing();
  const auto& shutdown = *handle->shutdown_flag();
  for (;;) {
    for (auto waited = std::chrono::milliseconds{0}; waited < timing.poll_period;
         waited += timing.poll_slice) {
      if (shutdown.load() || !tws_reachable(*handle)) return;
      std::this_thread::sleep_for(timing.poll_slice);
    }
    auto client = handle->client();
    if (!client) return;
    const std::string account_id = handle->account_id();
    auto positions = fetch_positions(**client, account_id, timing.snapshot_bound);
    client->reset();
    // A read that failed has said why; the consumer keeps the last list that was read whole.
    if (!positions) continue;
    if (!events.send(broker::event::Positions{account_id, std::move(*positions)})) return;
  }
}

// Each change to an order of the current account sends that account's whole table, so that a
// consumer replacing its order list with the event's loses none of the others.
void stream_order_updates(tws::Stream<tws::OrderUpdate>& updates, OrderTable& orders,
                          const IbkrHandle& handle, const EventSender& events) {
  const auto& shutdown = *handle.shutdown_flag();
  // A consumer that lets go of the receiver without disconnecting would otherwise leave this
  // thread waiting on a quiet stream for ever.
  while (!shutdown.load() && events.receiver_alive()) {
    auto item = updates.next_until(std::chrono::steady_clock::now() + handle.timing().order_idle);
    if (!item) {
      if (updates.timed_out()) continue;
      return;  // ended or failed: the connection to TWS is gone
    }
    const std::optional<std::string> changed = orders.update(std::move(*item));
    const std::string account_id = handle.account_id();
    if (changed != account_id) continue;
    if (!events.send(broker::event::Orders{account_id, orders.orders_of(account_id)})) return;
  }
}

// The feed's readers send the figures; this thread only tells when the session is over, so
// that the feed lets go of its sender and the receiver sees the channel close.
void watch_pnl(const IbkrHandle& handle, const EventSender& events) {
  const auto& shutdown = *handle.shutdown_flag();
  while (!shutdown.load() && events.receiver_alive() && tws_reachable(handle)) {
    std::this_thread::sleep_for(handle.timing().poll_slice);
  }
}

// Starts `body` on a detached thread; a thread the system refuses is reported, not thrown.
template <typename Body>
void start_detached(const char* name, Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    debug::print_line("[ibkr] could not start the {} thread: {}", name, error.what());
  }
}

}  // namespace

IbkrStreamer::IbkrStreamer(tws::Stream<tws::OrderUpdate> order_updates, OrderTable known_orders,
                           std::shared_ptr<IbkrHandle> handle)
    : order_updates_(std::move(order_updates)),
      known_orders_(std::move(known_orders)),
      handle_(std::move(handle)) {}

Result<broker::EventStream> IbkrStreamer::start_streaming() && {
  auto [tx, rx] = make_channel<broker::BrokerEvent>();
  start_connection_health(handle_, tx);
  start_heartbeat(handle_, tx);
  start_position_feed(handle_, tx);
  auto poller = [handle = handle_, tx = std::move(tx), updates = std::move(order_updates_),
                 orders = std::move(known_orders_)]() mutable {
    start_detached("order stream", [handle, tx, updates = std::move(updates),
                                    orders = std::move(orders)]() mutable {
      stream_order_updates(updates, orders, *handle, tx);
      // A consumer that let go of the receiver is done and its last line is out (a command
      // that failed has said why): no line follows it.
      if (tx.receiver_alive()) debug::print_line("[ibkr] order stream thread exited");
    });
    handle->pnl()->attach(tx);
    start_detached("P&L stream", [handle, tx]() mutable {
      watch_pnl(*handle, tx);
      handle->pnl()->close();
      if (tx.receiver_alive()) debug::print_line("[ibkr] P&L stream thread exited");
    });
    poll_positions(handle, tx);
    if (tx.receiver_alive()) debug::print_line("[ibkr] position polling thread exited");
  };
  try {
    std::thread thread(std::move(poller));
    return broker::EventStream{std::move(rx), broker::ThreadHandle(std::move(thread))};
  } catch (const std::system_error& error) {
    return Error::config(fmt::format("Failed to start the position polling thread: {}", error.what()),
                         Error::Cause::io);
  }
}

}  // namespace vellix_core::ibkr
