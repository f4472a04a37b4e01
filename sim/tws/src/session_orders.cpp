// A session's answers about orders: order ids, open orders, executions, placing and
// cancelling.
#include <fmt/format.h>

#include "sim/tws/src/execution_time.hpp"
#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/session.hpp"

namespace tws_sim {

// However many ids a client asks for, TWS answers with the next one only.
void Session::answer_next_valid_id(std::string_view name, long long /*ids_asked_for*/) {
  if (!scripted(name, -1)) send(next_valid_id(book_.next_valid_id()));
}

void Session::answer_all_open_orders(std::string_view name) {
  if (!scripted(name, -1)) send_open_orders(book_.open_orders());
}

void Session::answer_own_open_orders(std::string_view name) {
  if (!scripted(name, -1)) send_open_orders(book_.open_orders_of(client_id_.value_or(0)));
}

void Session::send_open_orders(const std::vector<Order>& orders) {
  for (const auto& o : orders) {
    send(open_order(version_, o));
    send(order_status(version_, o));
  }
  send(open_order_end());
}

// A client sees its own orders; client id 0 (TWS's own window, the master client) sees every
// client's. A step the book refuses (its order finished meanwhile) is passed over.
std::optional<Session::Clock::time_point> Session::order_push_tick(Clock::time_point now) {
  if (!started_at_ || !client_id_) return std::nullopt;
  const auto& pushes = scenario_.order_pushes;
  while (order_pushes_done_ < pushes.size()) {
    const OrderPush& push = pushes[order_pushes_done_];
    const auto at = *started_at_ + push.after;
    if (now < at) return at;
    ++order_pushes_done_;
    Order order = push.order;
    if (push.own_client) order.client_id = *client_id_;
    if (order.client_id != *client_id_ && *client_id_ != 0) continue;
    if (auto moves = book_.push(std::move(order))) send_moves(*moves);
  }
  return std::nullopt;
}

// Each push is logged with the wall-clock time it went out, so that a measurement can set the
// position a client shows against when TWS sent it.
std::optional<Session::Clock::time_point> Session::position_push_tick(Clock::time_point now) {
  if (!started_at_) return std::nullopt;
  const auto& pushes = scenario_.position_pushes;
  while (position_pushes_done_ < pushes.size()) {
    const PositionPush& push = pushes[position_pushes_done_];
    const auto at = *started_at_ + push.after;
    if (now < at) return at;
    ++position_pushes_done_;
    book_.set_position(push.position);
    if (!positions_subscribed_) continue;
    send(position_data(push.position));
    const auto sent_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    log_.write(position_sent_line(conn_, push.position, sent_us));
  }
  return std::nullopt;
}

// The fills this client may see that match the filter, each with its commission report.
void Session::answer_executions(std::string_view name, const ExecutionsRequest& request) {
  if (scripted(name, request.request_id)) return;
  ExecutionQuery query{request.client_id, request.account, std::nullopt, request.symbol, request.sec_type,
                       request.exchange, request.side};
  if (!request.time.empty()) {
    const auto time = parse_filter_time(request.time);
    if (!time) {
      violation(fmt::format("REQ_EXECUTIONS: time is not yyyymmdd-hh:mm:ss: {}", json_string(request.time)));
    } else {
      if (!time->known_zone) violation(fmt::format("REQ_EXECUTIONS: unknown time zone in {}", json_string(request.time)));
      query.after = time->unix_seconds;
    }
  }
  for (const auto& e : book_.executions(client_id_.value_or(0), query)) {
    send(execution_data(version_, request.request_id, e));
    send(commission_report(e));
  }
  send(execution_data_end(request.request_id));
}

void Session::place_order(std::string_view name, const CheckedOrder& order) {
  const PlaceOrderRequest& request = order.request;
  log_.write(decoded_order_line(conn_, request));
  if (!order.layout_read) {
    // A layout that did not read cannot be trusted for what it orders.
    send(error_message(version_, request.order_id, 320, "Error reading request: message layout"));
    return;
  }
  if (scripted(name, request.order_id)) return;
  auto result = book_.place(client_id_.value_or(0), request);
  if (auto* refusal = std::get_if<Refusal>(&result)) {
    send(error_message(version_, request.order_id, refusal->code, refusal->text));
    return;
  }
  send_moves(std::get<Placed>(result));
}

void Session::send_moves(const Placed& moves) {
  for (const auto& state : moves.states) {
    send(open_order(version_, state));
    send(order_status(version_, state));
  }
  for (const auto& e : moves.executions) {
    send(execution_data(version_, -1, e));
    send(commission_report(e));
  }
  if (!positions_subscribed_) return;
  for (const auto& position : moves.positions) send(position_data(position));
}

// The quotes work every client's orders; each session reports what happened to its own.
std::optional<Session::Clock::time_point> Session::book_tick(Clock::time_point now) {
  if (!client_id_) return std::nullopt;
  book_.advance(now);
  send_moves(book_.take_moves(*client_id_));
  return book_.next_step_for(*client_id_);
}

void Session::cancel_order(std::string_view name, const CancelOrderRequest& request) {
  if (scripted(name, request.order_id)) return;
  auto result = book_.cancel(client_id_.value_or(0), request.order_id);
  if (auto* refusal = std::get_if<Refusal>(&result)) {
    send(error_message(version_, request.order_id, refusal->code, refusal->text));
    return;
  }
  // The children it takes with it get their status only, as TWS sends it.
  const auto& cancelled = std::get<Placed>(result).states;
  send(order_status(version_, cancelled.front()));
  send(error_message(version_, request.order_id, 202, "Order Canceled - reason:"));
  for (std::size_t i = 1; i < cancelled.size(); ++i) send(order_status(version_, cancelled[i]));
}

}  // namespace tws_sim
