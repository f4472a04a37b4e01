// DXtrade push messages as broker events, and their folding into an AppState.
//
// A message expands into its events in order (a quote list into one PriceUpdate per quote,
// a locate-order list into one ShortLocateUpdate per request); nothing is merged or dropped
// here. `for_each_broker_event` hands them out one by one without building a list, which is
// what the push thread and `apply_message` use.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "broker/broker_event.hpp"
#include "dxtrade/push_message.hpp"
#include "broker/state.hpp"

namespace vellix_core::dxtrade::types {

// Writes the debug line about a message nobody handles (only when VELLIX_DEBUG is set).
void report_unhandled(const message::Unknown& unknown);

// Calls `sink(BrokerEvent&&)` for every event of `message`, in order.
template <typename Sink>
void for_each_broker_event(DxTradeMessage&& message, Sink&& sink) {
  namespace event = broker::event;
  std::visit(
      [&sink](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, message::Accounts>) {
          event::Accounts out;
          out.accounts.reserve(m.accounts.size());
          for (auto& account : m.accounts) out.accounts.push_back(std::move(account).into_normalized());
          if (m.current) out.current = std::move(*m.current).into_normalized();
          sink(broker::BrokerEvent(std::move(out)));
        } else if constexpr (std::is_same_v<M, message::AccountSwitched>) {
          sink(broker::BrokerEvent(event::AccountSwitched{std::move(m.account_id)}));
        } else if constexpr (std::is_same_v<M, message::AccountMetrics>) {
          sink(broker::BrokerEvent(event::AccountMetrics{std::move(m.metrics), std::move(m.account_id)}));
        } else if constexpr (std::is_same_v<M, message::Orders>) {
          sink(broker::BrokerEvent(event::Orders{std::move(m.account_id), std::move(m.orders)}));
        } else if constexpr (std::is_same_v<M, message::Positions>) {
          sink(broker::BrokerEvent(event::Positions{std::move(m.account_id), std::move(m.positions)}));
        } else if constexpr (std::is_same_v<M, message::Instruments>) {
          sink(broker::BrokerEvent(event::Instruments{std::move(m.instruments)}));
        } else if constexpr (std::is_same_v<M, message::Quotes> || std::is_same_v<M, message::Trades> ||
                             std::is_same_v<M, message::Summaries>) {
          for (auto& quote : m.quotes) sink(broker::BrokerEvent(event::PriceUpdate{std::move(quote)}));
        } else if constexpr (std::is_same_v<M, message::ShortLocateDestinations>) {
          sink(broker::BrokerEvent(event::ShortLocateDestinations{std::move(m.destinations)}));
        } else if constexpr (std::is_same_v<M, message::ShortLocateUpdate>) {
          sink(broker::BrokerEvent(event::ShortLocateUpdate{std::move(m.request)}));
        } else if constexpr (std::is_same_v<M, message::ShortLocateOrders>) {
          for (auto& request : m.requests) sink(broker::BrokerEvent(event::ShortLocateUpdate{std::move(request)}));
        } else if constexpr (std::is_same_v<M, message::DefaultRoutes>) {
          sink(broker::BrokerEvent(event::DefaultRoutes{std::move(m.routes)}));
        } else {
          static_assert(std::is_same_v<M, message::Unknown>, "every message variant needs a mapping");
          report_unhandled(m);
        }
      },
      std::move(message));
}

// The events of one message, in order; may be empty. Never fails.
[[nodiscard]] std::vector<broker::BrokerEvent> into_broker_events(DxTradeMessage&& message);

}  // namespace vellix_core::dxtrade::types

namespace vellix_core::dxtrade::ws {

// Applies every event of `message`, in order, to `state`.
void apply_message(state::AppState& state, types::DxTradeMessage&& message);

}  // namespace vellix_core::dxtrade::ws
