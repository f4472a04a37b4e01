// Market data: REQ_MARKET_DATA_TYPE, REQ_MKT_DATA and its cancel, the tick script of each
// streaming request, and the connectivity notices of the scenario.
#include <ctime>

#include <fmt/format.h>

#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/session.hpp"

namespace tws_sim {
namespace {

constexpr int live = 1;
constexpr int delayed = 3;
constexpr int delayed_frozen = 4;

constexpr std::string_view no_security_text = "No security definition has been found for the request";

// TWS's texts for the two ways of saying "no live subscription".
std::string not_subscribed_text(int code, const Contract& c) {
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

// The farm notices' texts as TWS sends them, the farm's name last.
std::string connectivity_text(const ConnectivityNotice& notice) {
  const auto farm = [&](const char* usual) { return notice.farm.empty() ? std::string(usual) : notice.farm; };
  switch (notice.code) {
    case 1100: return "Connectivity between IB and Trader Workstation has been lost.";
    case 1101: return "Connectivity between IB and Trader Workstation has been restored - data lost.";
    case 1102: return "Connectivity between IB and Trader Workstation has been restored - data maintained.";
    case 2103: return "Market data farm connection is broken:" + farm("usfarm");
    case 2104: return "Market data farm connection is OK:" + farm("usfarm");
    case 2105: return "HMDS data farm connection is broken:" + farm("ushmds");
    case 2106: return "HMDS data farm connection is OK:" + farm("ushmds");
    case 2107: return "HMDS data farm connection is inactive but should be available upon demand." + farm("ushmds");
    case 2108: return "Market data farm connection is inactive but should be available upon demand." + farm("usfarm");
    case 2157: return "Sec-def data farm connection is broken:" + farm("secdefnj");
    default: return "Sec-def data farm connection is OK:" + farm("secdefnj");
  }
}

}  // namespace

void Session::set_market_data_type(std::string_view /*name*/, long long type) {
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
  if (!link_down_) send_ticks(request.request_id, streaming);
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
    send(error_message(version_, -1, notice.code, connectivity_text(notice)));
    if (notice.code >= 1100 && notice.code <= 1102) link_down_ = notice.code == 1100;
    // The market data farm carries the ticks: none while it is broken.
    if (notice.code == 2103 || notice.code == 2104) quote_farm_down_ = notice.code == 2103;
    if (notice.code == 1101) tickers_.clear();  // TWS lost every market data subscription
  }
  if (link_down_ || quote_farm_down_) return due;
  for (auto& [request_id, ticker] : tickers_) {
    if (now >= ticker.next) send_ticks(request_id, ticker);
    sooner(ticker.next);
  }
  return due;
}

}  // namespace tws_sim
