// Working orders managed as a whole: a change to one, a position's one-cancels-other exits
// set, moved or removed, and every working order cancelled. Each reads the working orders
// afresh first, and refuses what it cannot do before anything is sent.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/number_format.hpp"
#include "ibkr/error_cause.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/order_build.hpp"
#include "ibkr/order_steps.hpp"
#include "ibkr/snapshots.hpp"

namespace vellix_core::ibkr {

namespace {

using Clock = std::chrono::steady_clock;

bool is_stop_exit(const std::string& type) {
  return type == "STP" || type == "STP LMT" || type == "TRAIL" || type == "TRAIL LIMIT";
}

// A position's exits: its working stop and limit orders on the other side of the same stock.
struct Exits {
  const tws::OpenOrder* stop = nullptr;
  const tws::OpenOrder* limit = nullptr;
};

Exits exits_of(const OrderTable& table, const std::string& account, const std::string& symbol,
               const std::string& exit_action) {
  Exits found;
  // Members of a one-cancels-other group come first: that is the pair protect placed.
  for (const bool grouped : {true, false}) {
    for (const tws::OrderId id : table.ids()) {
      const tws::OpenOrder* open = table.open_order(id);
      if (!is_working(table, id) || open->order.account != account || open->contract.symbol != symbol ||
          open->order.action != exit_action || open->order.oca_group.empty() != !grouped) {
        continue;
      }
      if (is_stop_exit(open->order.order_type) && !found.stop) found.stop = open;
      if (open->order.order_type == "LMT" && !found.limit) found.limit = open;
    }
  }
  return found;
}

}  // namespace

Result<broker::OrderAnswer> IbkrHandle::modify_order(const std::string&, const std::string& order_chain_id,
                                                     const vellix_core::types::OrderChange& change) {
  const auto id = parse_order_id(order_chain_id);
  if (!id) return Error::config(fmt::format("Invalid order ID: {}", order_chain_id), Error::Cause::invalid_input);
  if (change.empty()) {
    return Error::config("Nothing to change: give a price, a stop price, a trail or a quantity",
                         Error::Cause::invalid_input);
  }
  auto client = this->client();
  if (!client) return std::move(client).error();
  auto table = read_order_table(**client, timing_.snapshot_bound, client_id_);
  if (!table) return std::move(table).error();
  // What no contract can carry is refused before anything else is asked.
  if (auto checked = check_wire_amounts(change, WireRules{}); !checked) return std::move(checked).error();
  WireRules rules;
  if (const tws::OpenOrder* open = table->open_order(*id)) {
    auto read = rules_.of(**client, open->contract.symbol);
    if (!read) return std::move(read).error();
    rules = *read;
  }
  auto changed = change_order(**client, *table, *id, change, timing_, client_id_, rules);
  if (!changed) return std::move(changed).error();
  return broker::OrderAnswer{{std::to_string(*id)}, std::move(*changed), std::nullopt};
}

Result<broker::OrderAnswer> IbkrHandle::protect_position(const std::string&, const std::string& symbol,
                                                         const vellix_core::types::ProtectionChange& change) {
  if (change.empty()) {
    return Error::config("Nothing to protect: give a stop loss or a take profit, or remove one",
                         Error::Cause::invalid_input);
  }
  if ((change.stop_loss && change.remove_stop_loss) || (change.take_profit && change.remove_take_profit)) {
    return Error::config("Set or remove an exit, not both", Error::Cause::invalid_input);
  }
  for (const auto& price : {change.stop_loss, change.take_profit}) {
    if (price && (!std::isfinite(*price) || *price <= 0)) {
      return Error::config(fmt::format("An exit price must be a positive number, not {}", format_double(*price)),
                           Error::Cause::invalid_input);
    }
  }
  auto client = this->client();
  if (!client) return std::move(client).error();
  const std::string account = account_id();
  auto positions = fetch_positions(**client, account, timing_.snapshot_bound);
  if (!positions) return std::move(positions).error();
  const auto held = std::find_if(positions->begin(), positions->end(),
                                 [&](const vellix_core::types::Position& p) { return p.symbol == symbol; });
  if (held == positions->end() || !held->quantity || *held->quantity == 0) {
    return Error::config(fmt::format("No position in {} to protect", symbol), Error::Cause::not_found);
  }
  const double size = std::fabs(*held->quantity);
  const bool long_position = *held->quantity > 0;
  // The exits are as large as the position TWS reports: its size goes out as reported, only
  // the prices take the contract's decimals.
  auto read = rules_.of(**client, symbol);
  if (!read) return std::move(read).error();
  WireRules rules = *read;
  rules.decimals.quantity = kWireDecimals;
  vellix_core::types::OrderTicket exits_ticket;
  exits_ticket.symbol = symbol;
  exits_ticket.stop_loss = change.stop_loss;
  exits_ticket.take_profit = change.take_profit;
  exits_ticket.quantity = 1;  // the position's own size, as TWS reported it, is not checked
  if (auto checked = check_wire_amounts(exits_ticket, rules); !checked) return std::move(checked).error();
  const std::string exit_action = long_position ? "SELL" : "BUY";
  if (change.stop_loss && change.take_profit &&
      (long_position ? *change.stop_loss >= *change.take_profit : *change.stop_loss <= *change.take_profit)) {
    return Error::config(fmt::format("The stop loss {} must be {} the take profit {}", format_double(*change.stop_loss),
                                     long_position ? "below" : "above", format_double(*change.take_profit)),
                         Error::Cause::invalid_input);
  }

  auto table = read_order_table(**client, timing_.snapshot_bound, client_id_);
  if (!table) return std::move(table).error();
  const Exits exits = exits_of(*table, account, symbol, exit_action);
  // Everything that would act on another client's order is refused before the first byte.
  for (const auto& [existing, touched] : {std::pair{exits.stop, change.stop_loss || change.remove_stop_loss},
                                          std::pair{exits.limit, change.take_profit || change.remove_take_profit}}) {
    if (!existing || !touched) continue;
    if (auto refused = other_client_refusal(*existing, client_id_, "change")) return std::move(*refused);
  }
  // A new leg joins the group of the one that stays; a lone exit outside any group cannot
  // be paired after the fact, and two unpaired exits could both fill.
  const tws::OpenOrder* staying = nullptr;
  if (exits.stop && !change.remove_stop_loss) staying = exits.stop;
  if (exits.limit && !change.remove_take_profit && !staying) staying = exits.limit;
  const bool adds_leg = (change.stop_loss && !exits.stop) || (change.take_profit && !exits.limit);
  if (adds_leg && staying && staying->order.oca_group.empty()) {
    return Error::config(fmt::format("Order {} ({}) already exits the {} position outside a one-cancels-other "
                                     "group: cancel it first, or change it with modify",
                                     staying->order_id, describe_order(*staying), symbol),
                         Error::Cause::refused);
  }
  const std::string group = staying ? staying->order.oca_group
                                    : fmt::format("vellix-{}-{}", symbol, (*client)->next_order_id());

  std::vector<std::string> ids;
  std::vector<std::string> done;
  const auto leg = [&](const tws::OpenOrder* existing, std::optional<double> price, bool remove, const char* name,
                       const char* type) -> Result<void> {
    if (remove) {
      if (!existing) return ok();
      auto cancelled = cancel_answer(cancel_confirmed(*client, existing->order_id, timing_.cancel_bound),
                                     existing->order_id, timing_.cancel_bound);
      if (!cancelled) return std::move(cancelled).error();
      done.push_back(fmt::format("{} order {} cancelled", name, existing->order_id));
      return ok();
    }
    if (!price) return ok();
    if (existing) {
      vellix_core::types::OrderChange moved;
      moved.quantity = size;
      if (std::string_view(type) == "LMT") {
        moved.limit_price = price;
      } else {
        moved.stop_price = price;
      }
      auto changed = change_order(**client, *table, existing->order_id, moved, timing_, client_id_, rules);
      if (!changed) return std::move(changed).error();
      ids.push_back(std::to_string(existing->order_id));
      done.push_back(fmt::format("{} order {} moved to {}", name, existing->order_id, format_double(*price)));
      return ok();
    }
    const std::string tif = staying ? staying->order.tif : std::string("GTC");
    tws::Order order = exit_order(exit_action, size, type, *price, tif, account, rules.decimals);
    order.oca_group = group;
    // Reduce the other leg by a fill, never cancel it whole: a partial fill must leave the
    // rest of the position protected.
    order.oca_type = 2;
    const tws::OrderId id = (*client)->next_order_id();
    auto answers = (*client)->submit_order(id, tws::stock_contract(symbol), order);
    const auto place_error = [&](const tws::TwsError& failure) {
      return Error::config(fmt::format("Failed to place the {} order: {}", name, failure.text()), cause_of(failure));
    };
    if (!answers) return place_error(answers.error());
    const FirstAnswer first = first_answer(*answers, Clock::now() + timing_.place_wait);
    if (first.refusal && link_lost(*first.refusal)) {
      return outcome_unknown(fmt::format("The {} order {}", name, id), *first.refusal,
                             "check `vellix-cli orders` before protecting the position again");
    }
    if (first.refusal) return place_error(*first.refusal);
    ids.push_back(std::to_string(id));
    done.push_back(fmt::format("{} order {} at {}", name, id, format_double(*price)));
    return ok();
  };
  const auto fail = [&](Error error) -> Error {
    if (done.empty()) return error;
    return Error::config(fmt::format("{}; done before it: {}", error.text(), fmt::join(done, ", ")), error.cause());
  };
  if (auto r = leg(exits.stop, change.stop_loss, change.remove_stop_loss, "stop loss", "STP"); !r) {
    return fail(std::move(r).error());
  }
  if (auto r = leg(exits.limit, change.take_profit, change.remove_take_profit, "take profit", "LMT"); !r) {
    return fail(std::move(r).error());
  }
  if (done.empty()) {
    return Error::config(fmt::format("Nothing to remove: the {} position has no such exit", symbol),
                         Error::Cause::not_found);
  }
  return broker::OrderAnswer{ids, fmt::format("Protection of {} {}: {}", format_plain_decimal(size, kWireDecimals),
                                              symbol, fmt::join(done, ", ")),
                             std::nullopt};
}

Result<broker::CancelAllAnswer> IbkrHandle::cancel_all_orders(const std::optional<std::string>& symbol) {
  auto client = this->client();
  if (!client) return std::move(client).error();
  const std::string account = account_id();
  auto table = read_order_table(**client, timing_.snapshot_bound, client_id_);
  if (!table) return std::move(table).error();
  // Children first: cancelling a parent takes its children, whose own cancel would then fail.
  std::vector<const tws::OpenOrder*> working;
  for (const tws::OrderId id : table->ids()) {
    const tws::OpenOrder* open = table->open_order(id);
    if (!is_working(*table, id) || open->order.account != account) continue;
    if (symbol && open->contract.symbol != *symbol) continue;
    working.push_back(open);
  }
  std::stable_partition(working.begin(), working.end(),
                        [](const tws::OpenOrder* open) { return open->order.parent_id != 0; });
  broker::CancelAllAnswer answer;
  const auto pacing = this->pacing();
  bool first = true;
  for (const tws::OpenOrder* open : working) {
    const std::string id = std::to_string(open->order_id);
    if (auto refused = other_client_refusal(*open, client_id_, "cancel")) {
      answer.remaining.push_back({id, describe_order(*open),
                                  fmt::format("placed by another client, id {}", open->order.client_id)});
      continue;
    }
    // The first cancel's turn was the operation's own.
    if (!first) broker::PacedRequest(pacing).await();
    first = false;
    const CancelEnd end = cancel_confirmed(*client, open->order_id, timing_.cancel_bound);
    if (end.kind == CancelEnd::Kind::Cancelled) {
      answer.cancelled.push_back(id);
    } else {
      answer.remaining.push_back({id, describe_order(*open),
                                  cancel_answer(end, open->order_id, timing_.cancel_bound).error().text()});
    }
  }
  return answer;
}

}  // namespace vellix_core::ibkr
