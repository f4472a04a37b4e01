#include "ibkr/position_feed.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "base/debug.hpp"
#include "ibkr/convert.hpp"
#include "ibkr/position_book.hpp"

namespace vellix_core::ibkr {

namespace {

bool connection_open(const IbkrHandle& handle) {
  auto client = handle.client();
  return client && (*client)->connected();
}

void follow(tws::Stream<tws::PositionUpdate>& updates, const IbkrHandle& handle,
            const Sender<broker::BrokerEvent>& events) {
  const auto& shutdown = *handle.shutdown_flag();
  PositionBook book;
  // Looks up between slices: positions may stay still for hours, and a consumer that let go
  // or a disconnect must still end this thread.
  while (!shutdown.load() && events.receiver_alive()) {
    auto update = updates.next_until(std::chrono::steady_clock::now() + handle.timing().poll_slice);
    if (!update && (!updates.timed_out() || !connection_open(handle))) return;  // the connection ended
    const std::string account_id = handle.account_id();
    auto changed = update ? book.apply(*update, account_id) : book.follow(account_id);
    if (!changed) continue;
    std::vector<records::Position> positions;
    PositionPnlFeed::Held held;
    for (const auto& row : *changed) {
      positions.push_back(types::position_from_ibkr(row));
      held.emplace(row.contract.con_id, row.contract.symbol);
    }
    handle.position_pnl()->follow(account_id, held);
    if (!events.send(broker::event::Positions{account_id, std::move(positions)})) return;
  }
}

}  // namespace

void start_position_feed(const std::shared_ptr<IbkrHandle>& handle, const Sender<broker::BrokerEvent>& events) {
  handle->position_pnl()->attach(events);
  auto client = handle->client();
  if (!client) return;
  auto updates = (*client)->position_updates();
  client->reset();
  if (!updates) {
    debug::print_line("[ibkr] cannot follow the positions as TWS sends them: {}", updates.error().text());
    handle->position_pnl()->close();
    return;
  }
  try {
    std::thread([handle, events, updates = std::move(*updates)]() mutable {
      follow(updates, *handle, events);
      // A consumer that let go of the receiver is done and its last line is out.
      const bool let_go = !events.receiver_alive();
      updates.cancel();
      // The P&L readers hold senders: once the connection is gone they must let go, so that
      // the receiver sees the channel close.
      handle->position_pnl()->close();
      if (!let_go) debug::print_line("[ibkr] position stream thread exited");
    }).detach();
  } catch (const std::system_error& error) {
    debug::print_line("[ibkr] could not start the position stream thread: {}", error.what());
    handle->position_pnl()->close();
  }
}

}  // namespace vellix_core::ibkr
