// What the stand-in knows about: contracts, positions, orders and account figures, as plain
// values shared by the scenario, the book and the message encoders.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tws_sim {

struct Contract {
  long long con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string exchange = "SMART";
  std::string primary_exchange;
  std::string currency = "USD";
  std::string local_symbol;   // empty: the symbol
  std::string trading_class;  // empty: the symbol
  std::string description;    // the long name
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string stock_type = "COMMON";
  std::string time_zone = "US/Eastern";
  std::string trading_hours;
  std::string liquid_hours;
  std::string valid_exchanges = "SMART,NYSE,NASDAQ,ARCA,BATS,IEX";
  std::string order_types = "ACTIVETIM,ADJUST,ALERT,ALGO,AVGCOST,LMT,MKT,STP,STPLMT,TRAIL";
  std::string market_rule_ids = "26";
  std::vector<std::string> deriv_sec_types;
  std::string issuer_id;
  double min_tick = 0.01;
  double size_increment = 1;  // sizeMinTick, later sizeIncrement: the step of a quantity
  double price = 0;  // MARKET orders fill here

  std::string local() const { return local_symbol.empty() ? symbol : local_symbol; }
  std::string klass() const { return trading_class.empty() ? symbol : trading_class; }
};

// Where the stand-in's fills happen: the symbol's primary exchange.
inline std::string execution_exchange(const Contract& contract) {
  return contract.primary_exchange.empty() ? contract.exchange : contract.primary_exchange;
}

struct Position {
  std::string account;
  Contract contract;
  double quantity = 0;
  double average_cost = 0;
};

struct Order {
  long long order_id = 0;
  long long perm_id = 0;
  long long client_id = 0;
  std::string account;
  Contract contract;
  std::string action = "BUY";
  double quantity = 0;
  std::string order_type = "LMT";
  std::optional<double> limit_price;
  std::optional<double> aux_price;
  std::string tif = "DAY";
  std::string status = "Submitted";
  double filled = 0;
  std::optional<double> average_fill_price;
  std::optional<double> last_fill_price;
  bool outside_rth = false;
  std::string order_ref;
  std::string oca_group;
  long long oca_type = 0;
  long long parent_id = 0;
  // A trailing order's stop as it stands now (the client's initial stop until the quotes
  // move it), its trail in percent, and a TRAIL LIMIT's limit distance from the stop.
  std::optional<double> trail_stop_price;
  std::optional<double> trailing_percent;
  std::optional<double> lmt_price_offset;
  // The best price a trailing order has seen since it started working (a sell's highest bid,
  // a buy's lowest ask): a changed trail is measured from it.
  std::optional<double> trail_best;
  // Sent with transmit false: waits for a later order of its group that has transmit true.
  bool held = false;
  // The stop of a STP, STP LMT, TRAIL or TRAIL LIMIT was reached.
  bool triggered = false;

  double remaining() const { return quantity - filled; }
};

struct SummaryRow {
  std::string tag;
  std::string value;
  std::string currency;
};

struct AccountFigures {
  std::vector<SummaryRow> summary;  // plain tags, sent when asked for by name
  // Ledger rows per currency ("BASE", "USD", "EUR" ...), in the scenario's order.
  std::vector<std::pair<std::string, std::vector<SummaryRow>>> ledger;
};

struct PnL {
  double daily = 0;
  std::optional<double> unrealized;
  std::optional<double> realized;
  bool operator==(const PnL&) const = default;
};

// One position's figures, as PNL_SINGLE carries them.
struct PnlSingle {
  double position = 0;
  double daily = 0;
  double unrealized = 0;
  double realized = 0;
  double value = 0;  // the position's market value
  bool operator==(const PnlSingle&) const = default;
};

// One fill as TWS reports it (EXECUTION_DATA with its COMMISSION_REPORT).
struct Execution {
  std::string exec_id;
  long long order_id = 0;
  long long perm_id = 0;
  long long client_id = 0;
  std::string account;
  Contract contract;
  std::string side;  // "BOT" or "SLD"
  double shares = 0;
  double price = 0;
  double cum_qty = 0;     // of the order, this fill included
  double avg_price = 0;   // of the order, this fill included
  std::string order_ref;
  long long unix_seconds = 0;
  std::optional<double> realized;  // a closing fill's realized P&L
};

}  // namespace tws_sim
