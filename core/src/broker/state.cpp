// Folding broker events into AppState, with the "[state]" debug lines.
#include "broker/state.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/debug.hpp"

namespace vellix_core::state {

namespace {

bool debug_enabled() {
  static const bool on = debug::env_flag_set();
  return on;
}

std::optional<types::AccountMetrics> cached_metrics(
    const std::map<std::string, types::AccountMetrics>& cache,
    const std::optional<std::string>& account_id) {
  if (!account_id) return std::nullopt;
  auto it = cache.find(*account_id);
  if (it == cache.end()) return std::nullopt;
  return it->second;
}

// Fills in missing position symbols from the known instruments, matched by instrument id.
void complete_symbols(std::vector<types::Position>& positions,
                      const std::vector<types::Instrument>& instruments) {
  for (auto& position : positions) {
    if (position.symbol || !position.positionKey || !position.positionKey->instrumentId) continue;
    const std::string& instrument_id = *position.positionKey->instrumentId;
    auto it = std::find_if(instruments.begin(), instruments.end(),
                           [&](const types::Instrument& i) { return i.id == instrument_id; });
    if (it != instruments.end()) position.symbol = it->symbol;
  }
}

void merge_if_present(std::optional<double>& stored, const std::optional<double>& update) {
  if (update) stored = update;
}

}  // namespace

std::optional<std::string> AppState::current_account_id() const {
  if (!current_account) return std::nullopt;
  return current_account->id;
}

bool AppState::is_current_account(std::string_view account_id) const {
  return account_id.empty() || !current_account || current_account->id == account_id;
}

void AppState::apply(broker::BrokerEvent event) {
  std::visit([this](auto&& e) { on(std::move(e)); }, std::move(event));
}

void AppState::on(broker::event::Accounts&& e) {
  std::optional<std::string> old_id = current_account_id();
  std::optional<std::string> new_id;
  if (e.current) new_id = e.current->id;
  if (debug_enabled()) {
    debug::print_line("[state] ACCOUNTS: old_current={} new_current={} available={}",
                      debug::form(old_id), debug::form(new_id), e.accounts.size());
  }

  if (new_id != old_id) {
    metrics = cached_metrics(metrics_cache, new_id);
    positions.clear();
    orders.clear();
    if (debug_enabled()) {
      debug::print_line("[state] Account changed — metrics_cached={}", metrics.has_value());
    }
  }

  current_account = std::move(e.current);
  accounts = std::move(e.accounts);

  // Buffers exist only while no current account is known; without one they must outlive this
  // event, or an account list that names no current account would throw pushed data away.
  if (!current_account) return;
  const std::string& id = current_account->id;

  if (auto node = buffered_positions.extract(id)) {
    std::vector<types::Position>& buffered = node.mapped();
    complete_symbols(buffered, instruments);
    if (debug_enabled()) {
      debug::print_line("[state] Applying {} buffered positions for account {}",
                        buffered.size(), id);
    }
    positions = std::move(buffered);
  }
  if (auto node = buffered_orders.extract(id)) {
    std::vector<types::Order>& buffered = node.mapped();
    if (debug_enabled()) {
      debug::print_line("[state] Applying {} buffered orders for account {}", buffered.size(),
                        id);
    }
    orders = std::move(buffered);
  }
  buffered_positions.clear();
  buffered_orders.clear();
}

void AppState::on(broker::event::AccountSwitched&& e) {
  if (debug_enabled()) {
    debug::print_line("[state] ACCOUNT_SWITCHED: old={} new={}",
                      debug::form(current_account_id()), e.account_id);
  }
  auto found = std::find_if(accounts.begin(), accounts.end(),
                            [&](const types::Account& a) { return a.id == e.account_id; });
  if (found == accounts.end()) {
    if (debug_enabled()) {
      debug::print_line("[state] ACCOUNT_SWITCHED: account {} not found in accounts list",
                        e.account_id);
    }
    return;
  }
  const bool same = current_account && current_account->id == e.account_id;
  current_account = *found;
  // Buffers are only for the time before a current account is known. Left in place they would
  // be applied, long out of date, by the next account list naming this account.
  buffered_positions.clear();
  buffered_orders.clear();
  if (!same) position_pnl.clear();
  metrics = cached_metrics(metrics_cache, e.account_id);
  if (!same) {
    positions.clear();
    orders.clear();
  }
  if (debug_enabled()) {
    debug::print_line("[state] Switched to account {}, same={}, metrics_cached={}", e.account_id,
                      same, metrics.has_value());
  }
}

void AppState::on(broker::event::AccountMetrics&& e) {
  const bool matches = is_current_account(e.account_id);
  if (debug_enabled()) {
    debug::print_line("[state] ACCOUNT_METRICS accountId={} current={} matches={}",
                      debug::form(e.account_id), debug::form(current_account_id()), matches);
  }
  if (!e.account_id.empty()) metrics_cache.insert_or_assign(e.account_id, e.metrics);
  if (!matches) return;
  if (debug_enabled()) {
    debug::print_line("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
                      debug::form(e.metrics.equity), debug::form(e.metrics.stockBuyingPower),
                      debug::form(e.metrics.openPl), debug::form(e.metrics.dayClosedPl));
  }
  metrics = std::move(e.metrics);
}

void AppState::on(broker::event::Orders&& e) {
  if (!current_account && !e.account_id.empty()) {
    buffered_orders.insert_or_assign(std::move(e.account_id), std::move(e.orders));
  } else if (is_current_account(e.account_id)) {
    orders = std::move(e.orders);
  }
}

void AppState::on(broker::event::Positions&& e) {
  if (!current_account && !e.account_id.empty()) {
    buffered_positions.insert_or_assign(std::move(e.account_id), std::move(e.positions));
  } else if (is_current_account(e.account_id)) {
    complete_symbols(e.positions, instruments);
    positions = std::move(e.positions);
    // A position that is gone takes its figures with it.
    std::erase_if(position_pnl, [&](const auto& entry) {
      return std::none_of(positions.begin(), positions.end(), [&](const types::Position& p) {
        return p.positionKey && p.positionKey->positionCode == entry.first;
      });
    });
  }
}

void AppState::on(broker::event::Instruments&& e) {
  for (auto& instrument : e.instruments) {
    if (debug_enabled()) {
      debug::print_line("[state] INSTRUMENT sym={} additionalFields={}",
                        debug::form(instrument.symbol), debug::form(instrument.additionalFields));
    }
    auto known = std::find_if(instruments.begin(), instruments.end(),
                              [&](const types::Instrument& i) { return i.symbol == instrument.symbol; });
    if (known != instruments.end()) {
      *known = std::move(instrument);
    } else {
      instruments.push_back(std::move(instrument));
    }
  }
}

void AppState::on(broker::event::PriceUpdate&& e) {
  const types::PriceQuote& update = e.quote;
  if (debug_enabled()) {
    debug::print_line("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", update.symbol,
                      debug::form(update.bid), debug::form(update.ask), debug::form(update.last));
  }
  auto [it, created] = quotes.try_emplace(update.symbol);
  types::PriceQuote& stored = it->second;
  if (created) stored.symbol = update.symbol;
  merge_if_present(stored.bid, update.bid);
  merge_if_present(stored.ask, update.ask);
  merge_if_present(stored.last, update.last);
  if (update.time) stored.time = update.time;
  if (update.delayed) stored.delayed = update.delayed;
}

void AppState::on(broker::event::ShortLocateDestinations&& e) {
  if (debug_enabled()) {
    debug::print_line("[state] SHORT_LOCATE_DESTINATIONS: {}", debug::form(e.destinations));
  }
  short_locate_destinations = std::move(e.destinations);
}

void AppState::on(broker::event::ShortLocateUpdate&& e) {
  types::ShortLocateRequest& request = e.request;
  if (debug_enabled()) {
    debug::print_line("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", request.id,
                      request.symbol, types::to_string(request.status));
  }
  auto known = std::find_if(short_locates.begin(), short_locates.end(),
                            [&](const types::ShortLocateRequest& r) { return r.id == request.id; });
  if (known != short_locates.end()) {
    *known = std::move(request);
  } else {
    short_locates.push_back(std::move(request));
  }
}

void AppState::on(broker::event::DefaultRoutes&& e) {
  if (debug_enabled()) debug::print_line("[state] DEFAULT_ROUTES: {}", debug::form(e.routes));
  default_routes = std::move(e.routes);
}

void AppState::on(broker::event::Heartbeat&&) {}

// The state holds what the broker reported, not the health of the link; a consumer that shows
// the link keeps it from these events itself.
void AppState::on(broker::event::ConnectionHealth&& e) {
  if (debug_enabled()) {
    debug::print_line("[state] CONNECTION_HEALTH: {} {}",
                      e.state == broker::event::ConnectionHealthState::Lost ? "lost" : "restored",
                      e.text);
  }
}

// Figures of another account (still on their way after a switch) are not this account's.
void AppState::on(broker::event::PositionPnl&& e) {
  if (!is_current_account(e.account_id)) return;
  if (debug_enabled()) {
    debug::print_line("[state] POSITION_PNL: {} {} daily={}", e.account_id, e.position_code, debug::form(e.daily));
  }
  std::string code = e.position_code;
  position_pnl.insert_or_assign(std::move(code), std::move(e));
}
// The supervisor's word on the link: the snapshot it sends beside these events is what
// rebuilds the state, so there is nothing to fold.
void AppState::on(broker::event::Reconnecting&&) {}
void AppState::on(broker::event::Reconciled&&) {}
void AppState::on(broker::event::ReconnectStopped&&) {}

}  // namespace vellix_core::state
