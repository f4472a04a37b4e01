// Placing and cancelling orders. Both wait, boundedly, for TWS's first word on the order so
// that a refusal is reported as one instead of as success. A bracket goes out as three
// orders that TWS transmits together with the last; a refused part takes the rest back.
#include <string_view>

#include <fmt/ranges.h>

#include "base/debug.hpp"
#include "ibkr/error_cause.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/order_build.hpp"
#include "ibkr/order_steps.hpp"
#include "ibkr/snapshots.hpp"
#include "records/signed_decimal.hpp"

namespace vellix_core::ibkr {

namespace {

using Clock = std::chrono::steady_clock;

// The old slot's words: an exact GTC, IOC or FOK stays itself, GTD is refused by name, and
// anything else is a day order as it always was.
std::optional<vellix_core::types::TimeInForce> legacy_time_in_force(const std::string& time_in_force) {
  if (time_in_force == "GTD") return std::nullopt;
  if (time_in_force == "GTC") return vellix_core::types::TimeInForce::Gtc;
  if (time_in_force == "IOC") return vellix_core::types::TimeInForce::Ioc;
  if (time_in_force == "FOK") return vellix_core::types::TimeInForce::Fok;
  return vellix_core::types::TimeInForce::Day;
}

Error place_failure(const tws::TwsError& failure) {
  return Error::config(fmt::format("Failed to place order: {}", failure.text()), cause_of(failure));
}

}  // namespace

std::optional<tws::OrderId> parse_order_id(std::string_view text) {
  return parse_signed_decimal<tws::OrderId>(text);
}

Result<std::string> IbkrHandle::place_order(const std::string& symbol, const std::string& side,
                                            double quantity, const std::string& order_type,
                                            std::optional<double> price,
                                            const std::string& time_in_force,
                                            const std::optional<std::string>& position_effect,
                                            const std::optional<std::string>& instrument_id) {
  // A side we do not recognise must never turn into a trade in either direction.
  if (side != "BUY" && side != "SELL") {
    return Error::config(fmt::format("Unsupported order side: {}", side), Error::Cause::invalid_input);
  }
  vellix_core::types::OrderTicket ticket;
  ticket.symbol = symbol;
  ticket.side = side == "BUY" ? vellix_core::types::OrderSide::Buy : vellix_core::types::OrderSide::Sell;
  ticket.quantity = quantity;
  ticket.position_effect = position_effect;
  ticket.instrument_id = instrument_id;
  if (order_type == "MARKET") {
    ticket.type = vellix_core::types::OrderType::Market;
  } else if (order_type == "LIMIT") {
    if (!price) return Error::config("Limit price required for LIMIT orders", Error::Cause::invalid_input);
    ticket.type = vellix_core::types::OrderType::Limit;
    ticket.limit_price = price;
  } else {
    return Error::config(fmt::format("Unsupported order type: {}", order_type), Error::Cause::unsupported);
  }
  const auto tif = legacy_time_in_force(time_in_force);
  if (!tif) {
    return Error::config(fmt::format("Unsupported time in force: {}", time_in_force), Error::Cause::unsupported);
  }
  ticket.time_in_force = *tif;
  auto answer = place_ticket(ticket);
  if (!answer) return std::move(answer).error();
  return answer->text;
}

Result<broker::OrderAnswer> IbkrHandle::place_ticket(const vellix_core::types::OrderTicket& ticket) {
  if (auto fault = vellix_core::types::check_ticket(ticket, vellix_core::types::TicketLimits{})) {
    return Error::config(fault->text, Error::Cause::invalid_input);
  }
  const std::string account = account_id();
  // What no contract can carry is refused before TWS is asked anything.
  if (auto order = order_from_ticket(ticket, account); !order) return std::move(order).error();
  if (ticket.is_bracket()) {
    if (auto exits = bracket_exits(ticket, account); !exits) return std::move(exits).error();
  }
  auto rules = wire_rules(ticket.symbol);
  if (!rules) return std::move(rules).error();
  auto order = order_from_ticket(ticket, account, *rules);
  if (!order) return std::move(order).error();
  if (ticket.is_bracket()) {
    auto exits = bracket_exits(ticket, account, *rules);
    if (!exits) return std::move(exits).error();
    return place_bracket(ticket.symbol, std::move(*order), std::move(*exits));
  }

  auto client = this->client();
  if (!client) return std::move(client).error();
  const tws::OrderId id = (*client)->next_order_id();
  auto answers = (*client)->submit_order(id, tws::stock_contract(ticket.symbol), *order);
  if (!answers) return place_failure(answers.error());
  client->reset();  // a disconnect while we wait must not be held up by our copy
  // TWS refuses a bad order (unknown symbol, duplicate id, rejected) within moments; its
  // first open order or status means it took the order. Silence means it went out.
  const FirstAnswer first = first_answer(*answers, Clock::now() + timing_.place_wait);
  if (first.refusal && link_lost(*first.refusal)) {
    return outcome_unknown(fmt::format("Order {}", id), *first.refusal,
                           "check `vellix-cli orders` before placing it again");
  }
  if (first.refusal) return place_failure(*first.refusal);
  return broker::OrderAnswer{{std::to_string(id)}, fmt::format("Order {} submitted", id), std::nullopt};
}

Result<broker::OrderAnswer> IbkrHandle::place_bracket(const std::string& symbol, tws::Order entry,
                                                      BracketExits exits) {
  auto client = this->client();
  if (!client) return std::move(client).error();
  const std::shared_ptr<tws::TwsApi> tws = std::move(*client);
  const tws::Contract contract = tws::stock_contract(symbol);

  struct Leg {
    const char* name;
    tws::Order order;
    tws::OrderId id = 0;
    std::optional<tws::Stream<tws::OrderUpdate>> answers;
    FirstAnswer first;
  };
  std::vector<Leg> legs;
  legs.push_back({"entry", std::move(entry), 0, std::nullopt, {}});
  if (exits.take_profit) legs.push_back({"take profit", std::move(*exits.take_profit), 0, std::nullopt, {}});
  if (exits.stop_loss) legs.push_back({"stop loss", std::move(*exits.stop_loss), 0, std::nullopt, {}});
  for (auto& leg : legs) leg.id = tws->next_order_id();
  // Only the last one sent transmits: TWS then sends the parent and every child together.
  for (auto& leg : legs) leg.order.transmit = &leg == &legs.back();
  const tws::OrderId parent = legs.front().id;

  std::optional<tws::TwsError> refusal;
  const Leg* refused = nullptr;
  for (auto& leg : legs) {
    if (leg.id != parent) leg.order.parent_id = parent;
    auto answers = tws->submit_order(leg.id, contract, leg.order);
    if (!answers) {
      refusal = answers.error();
      refused = &leg;
      break;
    }
    leg.answers = std::move(*answers);
  }
  if (!refusal) {
    const auto deadline = Clock::now() + timing_.place_wait;
    for (auto& leg : legs) {
      leg.first = first_answer(*leg.answers, deadline);
      if (leg.first.refusal && !refusal) {
        refusal = leg.first.refusal;
        refused = &leg;
      }
    }
  }
  std::vector<std::string> ids;
  for (const auto& leg : legs) ids.push_back(std::to_string(leg.id));
  if (!refusal) {
    return broker::OrderAnswer{ids, fmt::format("Bracket order {} submitted", fmt::join(ids, ", ")), std::nullopt};
  }

  // Take back what TWS holds: the parent first, its children go with it.
  const std::string why = fmt::format("the {} (order {}) was refused: {}", refused->name, refused->id, refusal->text());
  const CancelEnd cancelled = cancel_confirmed(tws, parent, timing_.cancel_bound);
  if (cancelled.kind == CancelEnd::Kind::Cancelled || refused->id == parent) {
    return Error::config(fmt::format("Bracket not placed: {}; order {} cancelled with its exits, nothing is working",
                                     why, parent),
                         Error::Cause::refused);
  }
  const bool parent_filled = cancelled.filled || legs.front().first.filled;
  if (!parent_filled) {
    return Error::config(fmt::format("Bracket refused: {}; outcome unknown: the cancel of order {} was not "
                                     "confirmed ({}), check the working orders",
                                     why, parent, cancel_answer(cancelled, parent, timing_.cancel_bound).error().text()),
                         Error::Cause::refused);
  }
  // The entry filled: the position stands, and the trader asked for its stop loss.
  const Leg& last = legs.back();
  const bool has_stop = std::string_view(last.name) == "stop loss";
  if (!has_stop || (refused != &last && last.answers)) {
    return Error::config(fmt::format("Bracket refused: {}; the entry order {} filled{}", why, parent,
                                     has_stop ? fmt::format(", its stop loss order {} is working", last.id) : ""),
                         Error::Cause::refused);
  }
  tws::Order stop = last.order;
  stop.parent_id = 0;
  stop.transmit = true;
  const tws::OrderId stop_id = tws->next_order_id();
  auto answers = tws->submit_order(stop_id, contract, stop);
  FirstAnswer first;
  if (!answers) {
    first.refusal = answers.error();
  } else {
    first = first_answer(*answers, Clock::now() + timing_.place_wait);
  }
  if (first.answered && !first.refusal) {
    return Error::config(fmt::format("Bracket refused: {}; the entry order {} filled, its stop loss went out on "
                                     "its own as order {}",
                                     why, parent, stop_id),
                         Error::Cause::refused);
  }
  const std::string stop_word = first.refusal ? fmt::format("was refused: {}", first.refusal->text())
                                              : std::string("is not confirmed by TWS");
  return Error::config(fmt::format("UNPROTECTED: bracket refused: {}; the entry order {} filled and the stop "
                                   "loss sent on its own as order {} {}",
                                   why, parent, stop_id, stop_word),
                       Error::Cause::refused);
}

Result<std::string> IbkrHandle::cancel_order(const std::string&, const std::string& order_chain_id) {
  const auto id = parse_order_id(order_chain_id);
  if (!id) return Error::config(fmt::format("Invalid order ID: {}", order_chain_id), Error::Cause::invalid_input);
  auto client = this->client();
  if (!client) return std::move(client).error();
  // Another client's order cannot be cancelled from here: say so instead of TWS's 10147. A
  // list that cannot be read leaves the decision to TWS.
  if (client_id_) {
    if (auto table = read_order_table(**client, timing_.snapshot_bound, client_id_)) {
      if (const tws::OpenOrder* open = table->open_order(*id)) {
        if (auto refused = other_client_refusal(*open, client_id_, "cancel")) return std::move(*refused);
      }
    }
  }
  return cancel_answer(cancel_confirmed(std::move(*client), *id, timing_.cancel_bound), *id, timing_.cancel_bound);
}

}  // namespace vellix_core::ibkr
