// Small record builders shared by the state tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "broker/broker_event.hpp"
#include "records/records.hpp"

namespace vellix_core::state::testing_support {

namespace ev = broker::event;

inline types::Account account(const std::string& id) {
  types::Account a;
  a.id = id;
  return a;
}

// An account list of the given ids with `current` (one of them, or none) as current.
inline ev::Accounts accounts(const std::vector<std::string>& ids,
                             const std::optional<std::string>& current) {
  ev::Accounts e;
  for (const auto& id : ids) e.accounts.push_back(account(id));
  if (current) e.current = account(*current);
  return e;
}

inline types::Order order(const std::string& id) {
  types::Order o;
  o.orderId = id;
  return o;
}

inline types::Position position(std::optional<std::string> symbol,
                                std::optional<std::string> instrument_id = std::nullopt) {
  types::Position p;
  p.symbol = std::move(symbol);
  if (instrument_id) p.positionKey = types::PositionKey{std::move(instrument_id), std::nullopt};
  return p;
}

inline types::Instrument instrument(std::optional<std::string> id,
                                    std::optional<std::string> symbol) {
  types::Instrument i;
  i.id = std::move(id);
  i.symbol = std::move(symbol);
  return i;
}

inline types::AccountMetrics equity(double value) {
  types::AccountMetrics m;
  m.equity = value;
  return m;
}

inline types::PriceQuote quote(const std::string& symbol, std::optional<double> bid,
                               std::optional<double> ask, std::optional<double> last,
                               std::optional<std::int64_t> time = std::nullopt) {
  types::PriceQuote q;
  q.symbol = symbol;
  q.bid = bid;
  q.ask = ask;
  q.last = last;
  q.time = time;
  return q;
}

inline types::ShortLocateRequest locate(const std::string& id, types::ShortLocateStatus status) {
  types::ShortLocateRequest r;
  r.id = id;
  r.symbol = "GME";
  r.status = status;
  return r;
}

}  // namespace vellix_core::state::testing_support
