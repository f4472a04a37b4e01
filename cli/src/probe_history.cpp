// The history probe, step by step: handshake orders, start the stream, drain what is already
// there, send the history request, then listen until the deadline or until the stream closes.
#include "probe_history.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "listen_loop.hpp"
#include "records/records_json.hpp"

namespace vellix_cli {

namespace {

namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
using vellix_core::RecvStatus;

// Prints the event; returns how many orders it brought.
std::size_t print_event(const broker::BrokerEvent& ev, OutputForm form, Output& out, Output& err) {
  if (std::holds_alternative<event::Heartbeat>(ev)) return 0;
  const auto* orders = std::get_if<event::Orders>(&ev);
  if (orders == nullptr) {
    println(err, "[ws] other event: Discriminant({})", ev.index());
    return 0;
  }
  const bool lines = form == OutputForm::json;
  println(lines ? err : out, "=== ORDERS event: account={} count={} ===", orders->account_id,
          orders->orders.size());
  for (const auto& order : orders->orders) {
    std::string json = vellix_core::types::order_to_json(
        order, lines ? vellix_core::types::JsonStyle::compact : vellix_core::types::JsonStyle::pretty);
    json += '\n';
    out.write(json);
  }
  return orders->orders.size();
}

}  // namespace

ExitStatus probe_history(broker::BrokerSession session, Output& out, Output& err,
                         const ProbeSettings& settings) {
  println(err, "Orders from WS handshake: {}", session.state.orders.size());
  for (const auto& order : session.state.orders) {
    println(err, "  [handshake] {} {} chain={}", text_or_unknown(order.instrument),
            text_or_unknown(order.status), text_or_unknown(order.orderChainId));
  }

  if (!session.streamer || !session.handle) {
    // A session straight from connecting always has both.
    println(err, "Failed to start WS stream: the session has no event stream");
    return ExitStatus::failure;
  }
  auto stream = broker::start(std::move(session.streamer));
  if (!stream) {
    println(err, "Failed to start WS stream: {}", stream.error().display());
    return ExitStatus::failure;
  }
  vellix_core::Receiver<broker::BrokerEvent>& events = stream->events;

  // What arrived before the request is shown but not counted as an answer to it.
  broker::BrokerEvent ev;
  while (events.try_recv(ev) == RecvStatus::Ok) {
    if (const auto* orders = std::get_if<event::Orders>(&ev)) {
      println(err, "[pre-POST ws] got {} orders", orders->orders.size());
    }
  }

  const std::optional<HistoryWindow> window = settings.window();
  if (!window) {
    println(err, "failed to compute midnight ET");
    return ExitStatus::failure;
  }
  println(err, "POST /api/orders/historyToOrders from={} to={} ({} -> {})", window->from_ms,
          window->to_ms, window->from_new_york, window->to_local);
  auto sent = session.handle->request_order_history(window->from_ms, window->to_ms);
  if (!sent) {
    println(err, "POST failed: {}", sent.error().display());
    return ExitStatus::failure;
  }
  println(err, "POST sent, listening for WS response...");

  const auto deadline = std::chrono::steady_clock::now() + settings.listen_for;
  std::size_t total = 0;
  const ListenEnd ended = listen_until(events, deadline, [&](broker::BrokerEvent& arrived) {
    total += print_event(arrived, settings.form, out, err);
    // Nobody reads the orders any more: stop listening at once.
    return out.ok() ? Heard::keep_listening : Heard::stop;
  });
  if (ended == ListenEnd::stopped) return ExitStatus::failure;
  // A probe reports what came before the stream closed: that is no failure of its own.
  if (ended == ListenEnd::channel_closed) println(err, "[ws] disconnected");

  Output& summary = settings.form == OutputForm::json ? err : out;
  if (total > 0) {
    println(summary, "Total orders received: {}", total);
  } else {
    println(summary, "No ORDERS events received within 10s after POST.");
  }
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

}  // namespace vellix_cli
