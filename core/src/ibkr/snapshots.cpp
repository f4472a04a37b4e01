#include "ibkr/snapshots.hpp"

#include <algorithm>
#include <map>

#include "base/debug.hpp"
#include "ibkr/convert.hpp"
#include "ibkr/error_cause.hpp"
#include "ibkr/stream_read.hpp"
#include "ibkr/timing.hpp"

namespace vellix_core::ibkr {

namespace {

using Clock = std::chrono::steady_clock;

// Why a list could not be read, for the "[ibkr] failed to fetch ..." line; none when it was.
template <typename T>
std::optional<tws::TwsError> failure_of(StreamEnd end, const tws::Stream<T>& stream,
                                        std::chrono::milliseconds bound) {
  if (end == StreamEnd::TimedOut) {
    return tws::TwsError{tws::TwsError::Cause::timed_out,
                         fmt::format("TWS did not answer within {}", describe_wait(bound))};
  }
  if (end == StreamEnd::Failed) return *stream.failure();
  return std::nullopt;
}

// The figure of one tag. Ledger rows come once per currency plus a "BASE" row holding the
// account's total in its base currency: that total is the account's figure whenever TWS sent
// it, whatever order the currencies came in.
struct TagValue {
  double value = 0.0;
  // True when `value` came from a "BASE" row, which rows of single currencies must not overwrite.
  bool base = false;
};

// Tells ledger rows from the rest: they arrive under tags of their own, such as "UnrealizedPnL",
// that are not in the requested list.
bool is_requested_tag(const std::string& tag) {
  const auto& tags = summary_tags();
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

void record(std::map<std::string, TagValue>& values, const tws::AccountSummaryRow& row,
            double number) {
  const bool ledger = !is_requested_tag(row.tag);
  const bool base = ledger && row.currency == "BASE";
  auto [it, inserted] = values.try_emplace(row.tag, TagValue{number, base});
  if (inserted) return;
  // With "UnrealizedPnL" rows USD 10, BASE 25, EUR 7, BASE replaces 10 and EUR is passed over,
  // leaving 25. Without a BASE row the last currency read stands, here 7.
  if (ledger && it->second.base && !base) return;
  it->second = TagValue{number, base};
}

// A tag TWS did not send stays absent instead of reading as a zero balance.
std::optional<double> value_of(const std::map<std::string, TagValue>& values, const char* tag) {
  const auto it = values.find(tag);
  if (it == values.end()) return std::nullopt;
  return it->second.value;
}

}  // namespace

const std::vector<std::string>& summary_tags() {
  // is_requested_tag reads this list too: a ledger tag added here by name would lose the
  // preference for its "BASE" row.
  static const std::vector<std::string> tags{
      "AccountType",          "NetLiquidation",           "TotalCashValue",
      "SettledCash",          "AccruedCash",              "BuyingPower",
      "EquityWithLoanValue",  "PreviousEquityWithLoanValue", "GrossPositionValue",
      "RegTEquity",           "RegTMargin",               "SMA",
      "InitMarginReq",        "MaintMarginReq",           "AvailableFunds",
      "ExcessLiquidity",      "Cushion",                  "FullInitMarginReq",
      "FullMaintMarginReq",   "FullAvailableFunds",       "FullExcessLiquidity",
      "LookAheadNextChange",  "LookAheadInitMarginReq",   "LookAheadMaintMarginReq",
      "LookAheadAvailableFunds", "LookAheadExcessLiquidity", "HighestSeverity",
      "DayTradesRemaining",   "Leverage",                 "$LEDGER:ALL",
  };
  return tags;
}

std::optional<records::AccountMetrics> fetch_account_summary(tws::TwsApi& client,
                                                           const std::string& account_id,
                                                           std::chrono::milliseconds bound) {
  auto rows = client.account_summary("All", summary_tags());
  if (!rows) return std::nullopt;

  // Rows read before a failure or the deadline still count: a partial summary beats none.
  std::map<std::string, TagValue> values;
  (void)read_until(*rows, Clock::now() + bound, [&](tws::AccountSummaryRow row) {
    // Group "All" brings rows for every account of the login; returning true skips this one and
    // reads on.
    if (row.account != account_id) return true;
    if (const auto number = types::parse_decimal(row.value)) record(values, row, *number);
    return true;
  });
  // TWS keeps a summary request open and goes on sending updates until it is cancelled.
  rows->cancel();
  if (values.empty()) return std::nullopt;

  records::AccountMetrics metrics;
  metrics.availableFunds = value_of(values, "AvailableFunds");
  // This figure and "RealizedPnL" are not requested by name; they come with the ledger rows that
  // "$LEDGER:ALL" asks for.
  metrics.openPl = value_of(values, "UnrealizedPnL");
  metrics.equity = value_of(values, "EquityWithLoanValue");
  metrics.initialMargin = value_of(values, "InitMarginReq");
  metrics.maintenanceMargin = value_of(values, "MaintMarginReq");
  metrics.netLiquidation = value_of(values, "NetLiquidation");
  metrics.cashWithoutLoan = value_of(values, "TotalCashValue");
  metrics.stockBuyingPower = value_of(values, "BuyingPower");
  metrics.dayClosedPl = value_of(values, "RealizedPnL");
  return metrics;
}

Result<std::vector<records::Position>> fetch_positions(tws::TwsApi& client,
                                                      const std::string& account_id,
                                                      std::chrono::milliseconds bound) {
  const auto failed = [](const tws::TwsError& why) {
    debug::print_line("[ibkr] failed to fetch positions: {}", why.text());
    return Error::config(fmt::format("Failed to fetch positions: {}", why.text()), cause_of(why));
  };
  auto rows = client.positions();
  if (!rows) return failed(rows.error());
  std::vector<records::Position> positions;
  const StreamEnd end = read_until(*rows, Clock::now() + bound, [&](tws::PositionRow row) {
    if (row.account == account_id && row.position != 0) {
      positions.push_back(types::position_from_ibkr(row));
    }
    return true;
  });
  rows->cancel();
  // A list cut short is not the account's positions.
  if (const auto failure = failure_of(end, *rows, bound)) return failed(*failure);
  return positions;
}

namespace {

tws::TwsResult<OrderTable> order_table_of(tws::TwsApi& client, std::chrono::milliseconds bound,
                                          std::optional<std::int32_t> own_client_id) {
  auto items = client.all_open_orders();
  if (!items) return items.error();
  // TWS sends an order's status after its open order: both count up to the end marker.
  OrderTable table(own_client_id);
  const StreamEnd end = read_until(*items, Clock::now() + bound, [&](tws::OrderUpdate item) {
    (void)table.update(std::move(item));
    return true;
  });
  items->cancel();
  if (const auto failure = failure_of(end, *items, bound)) return *failure;
  return table;
}

}  // namespace

Result<OrderTable> read_order_table(tws::TwsApi& client, std::chrono::milliseconds bound,
                                   std::optional<std::int32_t> own_client_id) {
  auto table = order_table_of(client, bound, own_client_id);
  if (!table) {
    return Error::config(fmt::format("Failed to read the working orders: {}", table.error().text()),
                         cause_of(table.error()));
  }
  return std::move(*table);
}

Result<OrderTable> fetch_order_table_or_error(tws::TwsApi& client, std::chrono::milliseconds bound,
                                              std::optional<std::int32_t> own_client_id) {
  auto table = order_table_of(client, bound, own_client_id);
  if (!table) {
    debug::print_line("[ibkr] failed to fetch open orders: {}", table.error().text());
    return Error::config(fmt::format("Failed to read the open orders: {}", table.error().text()),
                         cause_of(table.error()));
  }
  return std::move(*table);
}

OrderTable fetch_order_table(tws::TwsApi& client, std::chrono::milliseconds bound,
                             std::optional<std::int32_t> own_client_id) {
  auto table = fetch_order_table_or_error(client, bound, own_client_id);
  if (!table) return OrderTable(own_client_id);
  return std::move(*table);
}

std::vector<records::Order> fetch_open_orders(tws::TwsApi& client, std::chrono::milliseconds bound,
                                              std::optional<std::int32_t> own_client_id) {
  return fetch_order_table(client, bound, own_client_id).orders();
}

}  // namespace vellix_core::ibkr
