// The handle's lookups, account switch and disconnect; order entry is in order_entry.cpp.
#include "ibkr/handle.hpp"

#include "base/debug.hpp"
#include "ibkr/convert.hpp"
#include "ibkr/error_cause.hpp"
#include "ibkr/gap_fills.hpp"
#include "ibkr/snapshots.hpp"

namespace vellix_core::ibkr {

IbkrHandle::IbkrHandle(std::shared_ptr<tws::TwsApi> client, std::string account_id,
                       std::shared_ptr<std::atomic<bool>> shutdown, Timing timing,
                       std::optional<std::int32_t> client_id)
    : client_slot_(std::move(client)),
      account_id_(std::move(account_id)),
      shutdown_(std::move(shutdown)),
      timing_(timing),
      quotes_(std::make_shared<QuoteFeed>(client_slot_, timing)),
      pnl_(std::make_shared<PnlFeed>(client_slot_, timing)),
      position_pnl_(std::make_shared<PositionPnlFeed>(client_slot_)),
      client_id_(client_id) {}

Result<std::shared_ptr<tws::TwsApi>> IbkrHandle::client() const {
  std::lock_guard lock(client_mutex_);
  if (!client_slot_) return Error::config("IBKR client disconnected", Error::Cause::disconnected);
  return client_slot_;
}

std::string IbkrHandle::account_id() const {
  std::shared_lock lock(account_mutex_);
  return account_id_;
}

Result<std::string> IbkrHandle::close_position(const std::string&, const std::string& symbol) {
  return Error::config(fmt::format("Use close_symbol_position for {} instead", symbol), Error::Cause::unsupported);
}

Result<std::vector<records::SymbolSuggest>> IbkrHandle::search_symbol(const std::string& text) {
  auto client = this->client();
  if (!client) return std::move(client).error();
  auto found = (*client)->matching_symbols(text);
  if (!found) {
    return Error::config(fmt::format("Symbol search failed: {}", found.error().text()), cause_of(found.error()));
  }
  std::vector<records::SymbolSuggest> suggestions;
  suggestions.reserve(found->size());
  for (const auto& description : *found) suggestions.push_back(types::suggest_from_ibkr(description));
  return suggestions;
}

Result<WireRules> IbkrHandle::wire_rules(const std::string& symbol) {
  auto client = this->client();
  if (!client) return std::move(client).error();
  return rules_.of(**client, symbol);
}

Result<records::AmountDecimals> IbkrHandle::amount_decimals(const std::string& symbol) {
  auto rules = wire_rules(symbol);
  if (!rules) return std::move(rules).error();
  return rules->decimals;
}

Result<records::Instrument> IbkrHandle::get_instrument_info(const std::string& symbol) {
  auto client = this->client();
  if (!client) return std::move(client).error();
  auto details = (*client)->contract_details(tws::stock_contract(symbol));
  if (!details) {
    return Error::config(fmt::format("Contract details failed: {}", details.error().text()),
                         cause_of(details.error()));
  }
  if (details->empty()) {
    return Error::config(fmt::format("No contract found for {}", symbol), Error::Cause::not_found);
  }
  return types::instrument_from_ibkr(details->front());
}

Result<std::vector<records::Bar>> IbkrHandle::today_bars(const std::string& symbol) {
  auto client = this->client();
  if (!client) return std::move(client).error();
  {
    std::lock_guard lock(history_mutex_);
    const auto now = HistoryPacing::Clock::now();
    if (auto wait = history_pacing_.wait_before(symbol, now)) {
      return Error::config(fmt::format("Bars for {} not asked yet: TWS's pacing allows the next request in {}",
                                       symbol, describe_wait(std::chrono::ceil<std::chrono::seconds>(*wait))),
                           Error::Cause::refused);
    }
    history_pacing_.record(symbol, now);
  }
  auto bars = (*client)->historical_bars(tws::stock_contract(symbol), today_minute_bars());
  if (!bars) {
    return Error::config(fmt::format("Bars for {} failed: {}", symbol, bars.error().text()), cause_of(bars.error()));
  }
  return bars_from_ibkr(*bars);
}

Result<void> IbkrHandle::switch_account(const std::string& account_id) {
  {
    std::unique_lock lock(account_mutex_);
    account_id_ = account_id;
  }
  // The switch stands without the P&L: the figures shown are then the summary's alone.
  if (auto followed = pnl_->follow(account_id); !followed) {
    debug::print_line("[ibkr] the P&L of {} cannot be followed: {}", account_id, followed.error().text());
  }
  return ok();
}

Result<void> IbkrHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  if (auto client = this->client(); !client) return std::move(client).error();
  return quotes_->subscribe(symbols);
}

Result<std::vector<records::Position>> IbkrHandle::get_positions() {
  auto client = this->client();
  if (!client) return std::move(client).error();
  // A read that failed is an error, not an account without positions.
  return fetch_positions(**client, account_id(), timing_.snapshot_bound);
}

Result<std::vector<records::Order>> IbkrHandle::get_orders() {
  auto client = this->client();
  if (!client) return std::move(client).error();
  return fetch_open_orders(**client, timing_.snapshot_bound, client_id_);
}

Result<std::vector<broker::OrderFill>> IbkrHandle::fills_since(std::int64_t since_unix_seconds) {
  auto client = this->client();
  if (!client) return std::move(client).error();
  tws::ExecutionFilter filter;
  filter.account = account_id();
  filter.time = execution_filter_time(since_unix_seconds);
  auto executions = (*client)->executions(filter);
  if (!executions) {
    return Error::config(fmt::format("Executions failed: {}", executions.error().text()), cause_of(executions.error()));
  }
  return order_fills(*executions);
}

void IbkrHandle::cancel_subscriptions() {
  quotes_->close();
  pnl_->close();
  position_pnl_->close();
}

void IbkrHandle::set_order_pacing(std::shared_ptr<broker::OrderPacing> pacing) {
  std::lock_guard lock(pacing_mutex_);
  pacing_ = std::move(pacing);
}

std::shared_ptr<broker::OrderPacing> IbkrHandle::pacing() const {
  std::lock_guard lock(pacing_mutex_);
  return pacing_;
}

void IbkrHandle::disconnect() {
  debug::print_line("[ibkr] disconnect: setting shutdown flag");
  shutdown_->store(true);
  cancel_subscriptions();
  std::shared_ptr<tws::TwsApi> client;
  {
    std::lock_guard lock(client_mutex_);
    client = std::move(client_slot_);
    client_slot_.reset();
  }
  if (!client) {
    debug::print_line("[ibkr] disconnect: client already gone");
    return;
  }
  // Released outside the lock: the last release closes the connection, which may wait for
  // the client's reader thread.
  client.reset();
  debug::print_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
}

}  // namespace vellix_core::ibkr
