// Market data: REQ_MARKET_DATA_TYPE, REQ_MKT_DATA and its cancel, the tick script of each
// streaming request, and the connectivity notices of the scenario.
#include <ctime>

#include <fmt/format.h>

#include "sim/tws/src/notices.hpp"
#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/session.hpp"

namespace tws_sim {
namespace {

// The market data types this file tells apart. Type 2 is accepted by set_market_data_type but
// handled like live.
constexpr int live = 1;
constexpr int delayed = 3;
constexpr int delayed_frozen = 4;

constexpr std::string_view no_security_text = "No security definition has been found for the request";

// TWS's texts for the two ways of saying "no live subscription".
std::string not_subscribed_text(int code, const Contract& c) {
  // Only this code has a text of its own; any other code the scenario gives gets the second one.
  if (code == 10089) {
    return fmt::format(
        "Requested market data requires additional subscription for API. See link in 'Market Data Connections' "
        "dialog for more details.Delayed market data is available.{} {}/TOP/ALL",
        c.symbol, c.primary_exchange);
  }
  return fmt::format(
      "Requested market data is not subscribed.Delayed market data is available.Error&{}/{}/Top&{}/{}/Top",
      c.primary_exchange, c.sec_type, c.primary_exchange, c.sec_type);
}

}  // namespace

void Session::set_market_data_type(std::string_view /*name*/, long long type) {
  // A value outside 1 to 4 leaves the setting as it was. Running tickers keep the delayed flag
  // they were created with.
  if (type >= 1 && type <= 4) market_data_type_ = type;
}

void Session::answer_market_data(std::string_view name, const MarketDataRequest& request) {
  if (tickers_.count(request.request_id) != 0) {
    violation(fmt::format("REQ_MKT_DATA: request id {} is already streaming", request.request_id));
    return;
  }
  if (scripted(name, request.request_id)) return;
  const Contract* contract = nullptr;
  for (const auto& c : scenario_.symbols) {
    const bool matches = request.con_id != 0 ? c.con_id == request.con_id
                                             : c.symbol == request.symbol && c.sec_type == request.sec_type &&
                                                   (request.currency.empty() || c.currency == request.currency);
    if (matches) {
      contract = &c;
      break;
    }
  }
  if (contract == nullptr) {
    send(error_message(version_, request.request_id, 200, no_security_text));
    return;
  }
  const auto& script = scenario_.market_data;
  const bool delayed_wanted = market_data_type_ == delayed || market_data_type_ == delayed_frozen;
  Ticker ticker{contract, false, script.closed.count(contract->symbol) > 0, 0, Clock::now()};
  if (const auto refused = script.not_subscribed.find(contract->symbol); refused != script.not_subscribed.end()) {
    if (!delayed_wanted) {
      send(error_message(version_, request.request_id, refused->second, not_subscribed_text(refused->second, *contract)));
      return;
    }
    if (script.no_delayed_data.count(contract->symbol)) {
      send(error_message(version_, request.request_id, 10168,
                         "Requested market data is not subscribed. Delayed market data is not enabled."));
      return;
    }
    ticker.delayed = true;
  }
  send(tick_req_params(request.request_id, contract->min_tick));
  send(market_data_type(request.request_id, ticker.delayed ? delayed : live));
  if (ticker.delayed) {
    send(error_message(version_, request.request_id, 10167,
                       "Requested market data is not subscribed. Displaying delayed market data."));
  }
  if (request.snapshot) return;  // no snapshot data here: the request simply stays quiet
  auto& streaming = tickers_[request.request_id] = ticker;
  if (!link_down_ && !farm_down_) send_ticks(request.request_id, streaming);
}

void Session::cancel_market_data(std::string_view /*name*/, long long request_id) {
  // TWS ignores the cancel of a request that is no longer streaming (refused, or lost).
  tickers_.erase(request_id);
}

void Session::send_ticks(long long request_id, Ticker& ticker) {
  // A symbol with a price path shows the book's step, the quotes its orders are worked on.
  const auto* path = scenario_.market_data.path_of(ticker.contract->symbol);
  const long long step = path ? book_.quote_step(Clock::now()) : ticker.step;
  ++ticker.step;
  const TickStep at{step, ticker.delayed, ticker.closed, static_cast<long long>(std::time(nullptr)), path};
  for (const auto& t : ticks_at(*ticker.contract, at)) send(tick_message(request_id, t));
  ticker.next = Clock::now() + scenario_.market_data.tick_interval;
}

void Session::send_notice(int code, std::string_view text) {
  send(error_message(version_, -1, code, text));
  if (code == 1100) link_down_ = true;
  if (code == 1101 || code == 1102) link_down_ = false;
  if (code == 1101) tickers_.clear();  // TWS lost every market data subscription
  if (code == 2103) farm_down_ = true;
  if (code == 2104) farm_down_ = false;
}

std::optional<Session::Clock::time_point> Session::market_data_tick(Clock::time_point now) {
  std::optional<Clock::time_point> due;
  const auto sooner = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
  while (started_at_ && connectivity_sent_ < scenario_.connectivity.size()) {
    const auto& notice = scenario_.connectivity[connectivity_sent_];
    const auto at = *started_at_ + notice.after;
    if (now < at) {
      sooner(at);
      break;
    }
    ++connectivity_sent_;
    send_notice(notice.code, notice_text(notice.code, ""));
  }
  // The scenario's faults keep the stand-in's clock; the sockets' own faults are the server's.
  while (started_at_ && faults_seen_ < scenario_.faults.size()) {
    const Fault& fault = scenario_.faults[faults_seen_];
    const auto at = book_.start() + fault.after;
    if (now < at) {
      sooner(at);
      break;
    }
    ++faults_seen_;
    if (fault.kind == Fault::Kind::notice) send_notice(fault.code, notice_text(fault.code, fault.farm));
  }
  if (link_down_ || farm_down_) return due;
  for (auto& [request_id, ticker] : tickers_) {
    if (now >= ticker.next) send_ticks(request_id, ticker);
    sooner(ticker.next);
  }
  return due;
}

}  // namespace tws_sim
