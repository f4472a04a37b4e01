// A session's answer to a historical data request: one-minute bars up to the current minute
// drawn from the symbol's quote script, so a chart's history and its live quotes agree.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/session.hpp"
#include "sim/tws/src/tick_script.hpp"

namespace tws_sim {
namespace {

// Without a price path, this many minutes of the ten-cent cycle.
constexpr long long kCycleBars = 30;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string date_text(long long unix_seconds, long long format_date) {
  if (format_date == 2) return std::to_string(unix_seconds);
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  return fmt::format("{:04}{:02}{:02}  {:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

double cents(long long c) { return static_cast<double>(c) / 100.0; }

}  // namespace

void Session::answer_historical_data(std::string_view name, const HistoricalDataRequest& request) {
  if (scripted(name, request.request_id)) return;
  const Contract* contract = nullptr;
  for (const auto& c : scenario_.symbols) {
    if (request.con_id > 0 ? c.con_id == request.con_id : upper(c.symbol) == upper(request.symbol)) {
      contract = &c;
      break;
    }
  }
  if (contract == nullptr) {
    send(error_message(version_, request.request_id, 200, "No security definition has been found for the request"));
    return;
  }
  // Bar k closes at step k's last price; the last bar is the current, unfinished minute.
  const auto* path = scenario_.market_data.path_of(contract->symbol);
  const long long count = path && !path->empty() ? static_cast<long long>(path->size()) : kCycleBars;
  const long long now = static_cast<long long>(std::time(nullptr));
  const long long first = (now / 60 - (count - 1)) * 60;
  std::vector<HistoryBar> bars;
  long long previous = std::llround(quote_at(*contract, 0, path).last * 100);
  for (long long k = 0; k < count; ++k) {
    const long long close = std::llround(quote_at(*contract, k, path).last * 100);
    const long long open = previous;
    HistoryBar bar;
    bar.date = date_text(first + k * 60, request.format_date);
    bar.open = cents(open);
    bar.close = cents(close);
    bar.high = cents(std::max(open, close) + 1);
    bar.low = cents(std::min(open, close) - 1);
    const bool traded = request.what_to_show == "TRADES";
    bar.volume = traded ? static_cast<double>(100 + 10 * k) : -1;
    bar.wap = traded ? cents((open + close) / 2) : -1;
    bar.count = traded ? 10 + k % 5 : -1;
    bars.push_back(std::move(bar));
    previous = close;
  }
  send(historical_data(request.request_id, date_text(first, request.format_date),
                       date_text(now, request.format_date), bars));
}

// The answer went out whole at once, so a cancel finds nothing to stop, as TWS says.
void Session::cancel_historical_data(std::string_view name, long long request_id) {
  if (scripted(name, request_id)) return;
  send(error_message(version_, request_id, 366, "No historical data query found for ticker id:" + std::to_string(request_id)));
}

}  // namespace tws_sim
