// Trading records: the normalized shapes both brokers report into.
//
// Plain values; every member is named as the DXtrade wire names it so that the JSON
// decoders (records_json.hpp) map members one to one. Records without a JSON form
// (Account, PriceQuote, SymbolSuggest, the short-locate records) use snake_case.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

namespace vellix_core::types {

// One leg of an Order. The numbers are decoded leniently: a value that is not a JSON number leaves
// the member empty instead of failing the whole order, so an empty price can mean absent or
// unreadable.
struct OrderLeg {
  std::optional<std::string> instrument;
  std::optional<std::string> positionEffect;
  std::optional<double> price;
  std::optional<double> legRatio;
  std::optional<double> quantity;
  std::optional<double> filledQuantity;
  std::optional<double> remainingQuantity;
  std::optional<double> averagePrice;

  // The defaulted comparison covers every member, so a new member joins it by itself. Doubles
  // compare exactly, with no tolerance, and a record holding NaN is unequal even to itself.
  friend bool operator==(const OrderLeg&, const OrderLeg&) = default;
};

struct Order {
  std::optional<std::string> account;
  std::optional<std::string> orderId;
  std::optional<std::string> orderCode;
  std::optional<std::int64_t> version;
  std::optional<std::string> clientOrderId;
  std::optional<std::string> actionCode;
  std::optional<std::int64_t> legCount;
  std::optional<std::string> type;
  std::optional<std::string> instrument;
  std::optional<std::string> status;
  std::optional<bool> finalStatus;
  std::optional<std::string> side;
  std::optional<std::string> tif;
  std::optional<std::vector<OrderLeg>> legs;
  std::optional<std::string> issueTime;
  std::optional<std::string> transactionTime;
  std::optional<std::string> orderChainId;
  std::optional<double> quantity;
  std::optional<double> limitPrice;
  std::optional<double> averagePrice;
  std::optional<double> filledQuantity;
  std::optional<double> remainingQuantity;
  std::optional<std::string> timeInForce;
  // Input only: never part of the JSON output form.
  std::optional<boost::json::value> instruments;
  std::optional<std::int64_t> createdTime;
  std::optional<std::int64_t> modifiedTime;
  std::optional<std::int64_t> lastFillTime;
  // Beyond the platform's order form: what protective and trailing orders carry, whichever
  // broker reports them.
  std::optional<double> stopPrice;
  std::optional<double> trailingAmount;
  std::optional<double> trailingPercent;
  std::optional<double> trailStopPrice;
  std::optional<double> limitOffset;
  // The order this one waits on (a bracket's child) and the group whose members cancel each
  // other, as the broker names them.
  std::optional<std::string> parentId;
  std::optional<std::string> ocaGroup;
  // IBKR: the API client id that placed the order (0 is TWS itself); an order of another
  // client can be neither cancelled nor changed from this session.
  std::optional<std::int64_t> clientId;
  std::optional<bool> placedByOtherClient;
  // Input only: a DXtrade order's attached protection objects, as pushed (a change carries
  // them over to the replacing order).
  std::optional<boost::json::value> stopLoss;
  std::optional<boost::json::value> takeProfit;

  // instruments takes part here although the output form leaves it out, so two orders that write
  // the same JSON can still be unequal.
  friend bool operator==(const Order&, const Order&) = default;
};

// Nested in Position. instrumentId accepts a JSON string or number and is held as text, so 42 and
// "42" give equal keys.
struct PositionKey {
  std::optional<std::string> instrumentId;
  std::optional<std::string> positionCode;

  friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

// Unlike the figures of an Order, the numbers here are read with the reader's own f64 and not with
// the nan_as_none rule, so the two records need not treat an odd value alike.
struct Position {
  std::optional<std::string> uid;
  std::optional<std::string> accountId;
  std::optional<PositionKey> positionKey;
  std::optional<double> quantity;
  std::optional<double> cost;
  std::optional<double> costBasis;
  std::optional<double> openCost;
  std::optional<double> marginRate;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> modifiedTime;
  std::optional<std::string> userLogin;
  // takeProfit and stopLoss stay raw JSON, so no shape is imposed on them here. Boost.JSON
  // compares by kind as well as value: an integer 1 and a double 1.0 make two positions unequal.
  std::optional<boost::json::value> takeProfit;
  std::optional<boost::json::value> stopLoss;
  std::optional<std::string> symbol;

  friend bool operator==(const Position&, const Position&) = default;
};

// One bar of a price chart: the prices of one period from `time` (Unix seconds, the period's
// start) on, as the broker reports them; the volume is absent where the broker has none.
struct Bar {
  std::int64_t time = 0;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  std::optional<double> volume;

  friend bool operator==(const Bar&, const Bar&) = default;
};

// id follows the string-or-number rule, while the precision members are 32-bit integers and the
// sizes and increments are doubles.
struct Instrument {
  std::optional<std::string> id;
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> subtype;
  std::optional<std::string> currency;
  std::optional<std::int32_t> currencyPrecision;
  std::optional<std::int32_t> precision;
  std::optional<double> pipsSize;
  std::optional<double> quantityIncrement;
  std::optional<std::int32_t> quantityPrecision;
  std::optional<double> priceIncrement;
  std::optional<double> lotSize;
  std::optional<double> multiplier;
  std::optional<bool> open;
  std::optional<std::string> tradingHours;
  // Values are strings only; one member of another kind fails the decoding of the whole
  // instrument. The map orders its keys, so the order in the JSON is not kept.
  std::optional<std::map<std::string, std::string>> additionalFields;

  friend bool operator==(const Instrument&, const Instrument&) = default;
};

// Each figure is optional on its own, so that a missing one is not taken for a balance or profit
// of zero.
struct AccountMetrics {
  std::optional<double> availableFunds;
  std::optional<double> openPl;
  std::optional<double> equity;
  std::optional<double> initialMargin;
  std::optional<double> maintenanceMargin;
  std::optional<double> netLiquidation;
  std::optional<double> cashWithoutLoan;
  std::optional<double> stockBuyingPower;
  std::optional<double> settledFunds;
  std::optional<double> dayClosedPl;
  std::optional<double> dayNetPl;
  std::optional<double> dayOpenPl;

  friend bool operator==(const AccountMetrics&, const AccountMetrics&) = default;
};

// id is the one member that is not optional; since it is a plain string, a missing id can only
// show as empty text.
struct Account {
  std::string id;
  std::optional<std::string> account_code;
  std::optional<std::string> cash_type;
  std::optional<std::vector<std::string>> trade_asset_types;
  std::optional<std::string> currency;
  std::optional<bool> paper;

  friend bool operator==(const Account&, const Account&) = default;
};

// Each price may be missing independently, so code that needs both bid and ask must test both. An
// empty delayed means nothing was said about it, which is not the same as false.
struct PriceQuote {
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<std::int64_t> time;
  std::string symbol;
  // True when the broker says the prices are delayed (not live), so that nothing downstream
  // takes a quarter-hour-old price for the market.
  std::optional<bool> delayed;

  friend bool operator==(const PriceQuote&, const PriceQuote&) = default;
};

struct SymbolSuggest {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> type;

  friend bool operator==(const SymbolSuggest&, const SymbolSuggest&) = default;
};

// to_string has one case for each value and falls back to "Pending", so a value added here without
// a case there would be reported as pending.
enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// The case name, e.g. "Quoted".
const char* to_string(ShortLocateStatus status) noexcept;

struct ShortLocateQuote {
  std::string expires_at;
  std::int64_t quantity = 0;
  double rate_per_share = 0.0;
  double total_cost = 0.0;

  friend bool operator==(const ShortLocateQuote&, const ShortLocateQuote&) = default;
};

// quote is empty until one is attached, and status is a separate member: nothing in this type
// keeps the two in step, so whoever changes one must see to the other.
struct ShortLocateRequest {
  std::string id;
  std::string symbol;
  std::string destination;
  std::string created_at;
  std::optional<ShortLocateQuote> quote;
  std::int64_t requested_quantity = 0;
  ShortLocateStatus status = ShortLocateStatus::Pending;

  friend bool operator==(const ShortLocateRequest&, const ShortLocateRequest&) = default;
};

// Epoch milliseconds as UTC text "%Y-%m-%dT%H:%M:%SZ"; sub-second part dropped (rounded
// toward the earlier second); the empty text outside the representable date range.
std::string epoch_ms_to_iso(std::int64_t ms);

}  // namespace vellix_core::types
