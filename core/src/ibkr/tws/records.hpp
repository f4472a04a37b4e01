// The TWS API's own records, as the wire carries them: contracts, orders, order states and
// statuses, position and account-summary rows, P&L, symbol-search results, contract details,
// executions, commission reports and notices.
//
// These are the client's vocabulary, not the trading records of the rest of the library; the
// IBKR adapter converts them. TWS marks an unset number with a sentinel (the largest double or
// int); the decoder turns those sentinels into absent optionals, so nothing above this layer
// ever sees a sentinel as a price.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellix_core::ibkr::tws {

using OrderId = std::int32_t;

struct Contract {
  std::int32_t con_id = 0;
  std::string symbol;
  std::string sec_type;  // "STK", "OPT", "FUT", ...
  std::string last_trade_date_or_contract_month;
  double strike = 0.0;
  std::string right;
  std::string multiplier;  // text on the wire; may be empty
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string local_symbol;
  std::string trading_class;
  bool include_expired = false;
  std::string sec_id_type;
  std::string sec_id;
  // Only symbol search fills these (newer servers).
  std::string description;
  std::string issuer_id;
};

// A stock on SMART routing in US dollars: what the adapter trades and looks up.
Contract stock_contract(std::string symbol);

// The order fields this client sends and reads. Every field of the wire message that is not
// here goes out with TWS's own default, so a default-constructed Order is the client's
// default order.
struct Order {
  OrderId order_id = 0;
  std::int32_t client_id = 0;
  std::int64_t perm_id = 0;
  OrderId parent_id = 0;
  std::string action;  // "BUY" or "SELL"
  double total_quantity = 0.0;
  std::string order_type;  // "MKT", "LMT", "STP", "STP LMT", ...
  std::optional<double> lmt_price;
  std::optional<double> aux_price;
  std::string tif;  // "DAY", "GTC", "IOC", ...
  std::string oca_group;
  // 0 none; 1 cancel the others; 2 and 3 reduce the others by a fill (with and without
  // overfill protection).
  std::int32_t oca_type = 0;
  std::string account;
  std::string open_close;
  std::int32_t origin = 0;
  std::string order_ref;
  bool transmit = true;
  bool outside_rth = false;
  bool hidden = false;
  std::string good_after_time;
  std::string good_till_date;
  // Trailing orders: the initial (or current) stop, the trail in percent (3 means 3 %), and a
  // TRAIL LIMIT's limit distance from the stop.
  std::optional<double> trail_stop_price;
  std::optional<double> trailing_percent;
  std::optional<double> lmt_price_offset;
  // How many decimals the quantity and the prices (limit, stop, trail amount, offset) go out
  // with at most: never an exponent. The trailing percent is no price and keeps 8.
  int quantity_decimals = 8;
  int price_decimals = 8;
};

struct OrderState {
  std::string status;
  std::string warning_text;
  std::optional<double> commission;
  std::string commission_currency;
};

// An OPEN_ORDER message.
struct OpenOrder {
  OrderId order_id = 0;
  Contract contract;
  Order order;
  OrderState state;
};

// An ORDER_STATUS message.
struct OrderStatus {
  OrderId order_id = 0;
  std::string status;
  double filled = 0.0;
  double remaining = 0.0;
  double avg_fill_price = 0.0;
  std::int64_t perm_id = 0;
  OrderId parent_id = 0;
  double last_fill_price = 0.0;
  std::int32_t client_id = 0;
  std::string why_held;
  std::optional<double> mkt_cap_price;
};

struct Execution {
  std::int32_t req_id = -1;
  OrderId order_id = 0;
  Contract contract;
  std::string exec_id;
  std::string time;
  std::string account;
  std::string exchange;
  std::string side;
  double shares = 0.0;
  double price = 0.0;
  std::int64_t perm_id = 0;
  std::int32_t client_id = 0;
  double cum_qty = 0.0;
  double avg_price = 0.0;
  std::string order_ref;
};

// Which fills REQ_EXECUTIONS answers with; an empty text keeps every value. `time` is
// "yyyymmdd hh:mm:ss UTC": the fills from then on.
struct ExecutionFilter {
  std::int32_t client_id = 0;
  std::string account;
  std::string time;
  std::string symbol;
  std::string sec_type;
  std::string exchange;
  std::string side;
};

struct CommissionReport {
  std::string exec_id;
  std::optional<double> commission;
  std::string currency;
  std::optional<double> realized_pnl;
};

// An ERR_MSG that does not end the request it belongs to: connection-level messages
// (id -1: farm status 2104/2106/2158, connectivity 1100/1101/1102) and order notices such as
// 202 "Order Canceled" or 399 warnings.
struct Notice {
  std::int32_t id = -1;  // request or order id; -1 for the connection
  std::int32_t code = 0;
  std::string text;
  std::string advanced_order_reject_json;
  friend bool operator==(const Notice&, const Notice&) = default;
};

struct PositionRow {
  std::string account;
  Contract contract;
  double position = 0.0;
  double avg_cost = 0.0;
};

// One item of the positions subscription: a row of TWS's answer to a positions request
// (`listed`), the end of such an answer, or a change TWS pushed on its own between answers.
struct PositionUpdate {
  enum class Kind { listed, list_end, changed };
  Kind kind = Kind::changed;
  PositionRow row;  // empty for list_end
};

struct AccountSummaryRow {
  std::string account;
  std::string tag;
  std::string value;
  std::string currency;
};

struct PnL {
  double daily_pnl = 0.0;
  std::optional<double> unrealized_pnl;
  std::optional<double> realized_pnl;
};

// What a historical data request asks for (REQ_HISTORICAL_DATA): bars of `bar_size` ("1 min")
// over `duration` ("1 D") ending at `end` (empty: now), of `what_to_show` ("TRADES"), in
// regular trading hours only when `regular_hours`; dates as Unix seconds (formatDate 2).
struct HistoricalQuery {
  std::string end;
  std::string bar_size = "1 min";
  std::string duration = "1 D";
  std::string what_to_show = "TRADES";
  bool regular_hours = false;
};

// One bar of HISTORICAL_DATA as TWS sent it: the date as text (Unix seconds for formatDate 2,
// else "yyyymmdd  HH:mm:ss" or "yyyymmdd"); volume, wap and count are -1 where TWS has none
// (MIDPOINT, BID, ASK bars).
struct HistoricalBar {
  std::string date;
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;
  double wap = 0.0;
  std::int32_t count = 0;
};

// The daily P&L of one position (PNL_SINGLE); unset figures are none.
struct PositionPnL {
  double position = 0.0;
  std::optional<double> daily_pnl;
  std::optional<double> unrealized_pnl;
  std::optional<double> realized_pnl;
  std::optional<double> value;
};

struct ContractDescription {
  Contract contract;
  std::vector<std::string> derivative_sec_types;
};

struct ContractDetails {
  Contract contract;
  std::string market_name;
  double min_tick = 0.0;
  // The step a quantity moves by (sizeMinTick, later sizeIncrement); absent from older
  // servers and when TWS sends none.
  std::optional<double> size_increment;
  std::string order_types;
  std::string valid_exchanges;
  std::string long_name;
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id;
  // The trading-hours text split at ";" with empty pieces dropped, e.g.
  // {"20240315:0930-20240315:1600", "20240316:CLOSED"}.
  std::vector<std::string> trading_hours;
  std::vector<std::string> liquid_hours;
  std::string stock_type;
};

// What an order-related stream carries. The order-update stream sees every kind; the
// open-orders snapshot sees open orders, statuses and notices; a cancel sees statuses and
// notices for its order.
using OrderUpdate = std::variant<OpenOrder, OrderStatus, Execution, CommissionReport, Notice>;

}  // namespace vellix_core::ibkr::tws
