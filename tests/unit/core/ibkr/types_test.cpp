// TWS records to trading records: orders and their statuses, accounts, positions, symbol
// hits, instruments and security-type names.
#include <gtest/gtest.h>

#include "ibkr/convert.hpp"
#include "unit/core/ibkr/fake_tws.hpp"

namespace vellix_core::ibkr {
namespace {

using namespace vellix_test;

TEST(IbkrTypes, NormalizesOrderStatuses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ApiPending", "PENDING"},       {"PendingSubmit", "PENDING"},
      {"PreSubmitted", "PENDING"},     {"Submitted", "WORKING"},
      {"Filled", "FILLED"},            {"Cancelled", "CANCELLED"},
      {"ApiCancelled", "CANCELLED"},   {"Inactive", "REJECTED"},
      {"PendingCancel", "PENDINGCANCEL"},
      {"cancelled", "CANCELLED"},      // by upper-casing, not by the table
      {"submitted", "SUBMITTED"},      // the table is case-sensitive
      {"", ""},
      {"stra\xC3\x9F" "e", "STRASSE"},  // full mapping: one letter becomes two
      {"\xC3\xA9tat \xC5\x89", "\xC3\x89TAT \xCA\xBCN"},  // é -> É, ŉ -> ʼN
      {"bad\xFF" "byte", "BAD\xFF" "BYTE"},  // ill-formed bytes kept
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(types::normalize_order_status(input), expected) << input;
  }
}

TEST(IbkrTypes, OrderFromOpenOrderAlone) {
  const auto order = types::order_from_ibkr(
      open_order(-7, "AAPL", "BUY", 25, "STP LMT", 101.5, "GTC", "DU111", "PreSubmitted"));
  EXPECT_EQ(order.account, "DU111");
  EXPECT_EQ(order.orderId, "-7");
  EXPECT_EQ(order.orderChainId, "-7");
  EXPECT_EQ(order.instrument, "AAPL");
  EXPECT_EQ(order.side, "BUY");
  EXPECT_EQ(order.type, "STOP_LIMIT");
  EXPECT_EQ(order.tif, "GTC");
  EXPECT_EQ(order.timeInForce, "GTC");
  EXPECT_EQ(order.status, "PENDING");
  EXPECT_EQ(order.quantity, 25.0);
  EXPECT_EQ(order.limitPrice, 101.5);
  EXPECT_FALSE(order.filledQuantity || order.remainingQuantity || order.averagePrice);
  EXPECT_FALSE(order.orderCode || order.version || order.legs || order.issueTime ||
               order.legCount || order.finalStatus || order.createdTime);
}

TEST(IbkrTypes, OrderFieldsByTable) {
  struct Case {
    std::string action, type, tif;
    std::optional<double> limit;
    std::string side, want_type, want_tif;
  };
  const std::vector<Case> cases = {
      {"BUY", "MKT", "DAY", std::nullopt, "BUY", "MARKET", "DAY"},
      {"SELL", "LMT", "IOC", 5.0, "SELL", "LIMIT", "IOC"},
      {"SSHORT", "STP", "GTD", std::nullopt, "SELL", "STOP", "GTD"},
      {"buy", "TRAIL", "FOK", std::nullopt, "SELL", "TRAIL", "FOK"},
      {"BUY", "LMT", "OPG", 1.0, "BUY", "LIMIT", "DAY"},
      {"BUY", "LMT", "DTC", 1.0, "BUY", "LIMIT", "DAY"},
      {"BUY", "LMT", "AUC", 1.0, "BUY", "LIMIT", "DAY"},
  };
  for (const auto& c : cases) {
    const auto order = types::order_from_ibkr(open_order(1, "X", c.action, 1, c.type, c.limit, c.tif));
    EXPECT_EQ(order.side, c.side) << c.action;
    EXPECT_EQ(order.type, c.want_type) << c.type;
    EXPECT_EQ(order.tif, c.want_tif) << c.tif;
    EXPECT_EQ(order.timeInForce, c.want_tif) << c.tif;
    EXPECT_EQ(order.limitPrice, c.limit);
  }
}

TEST(IbkrTypes, OrderStatusSetsStatusAndFills) {
  const auto open = open_order(9, "MSFT", "SELL", 10, "LMT", 300.0, "DAY", "DU111", "Submitted");
  const auto partly = order_status(9, "Filled", 4, 6, 299.5);
  auto order = types::order_from_ibkr(open, &partly);
  EXPECT_EQ(order.status, "FILLED");
  EXPECT_EQ(order.filledQuantity, 4.0);
  EXPECT_EQ(order.remainingQuantity, 6.0);
  EXPECT_EQ(order.averagePrice, 299.5);

  const auto unfilled = order_status(9, "PendingCancel", 0, 10, 0);
  order = types::order_from_ibkr(open, &unfilled);
  EXPECT_EQ(order.status, "PENDINGCANCEL");
  EXPECT_EQ(order.filledQuantity, 0.0);  // present even when zero
  EXPECT_EQ(order.remainingQuantity, 10.0);
  EXPECT_FALSE(order.averagePrice);
}

TEST(IbkrTypes, AccountsArePaperByPrefix) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"DU1234567", true}, {"U1234567", false}, {"du1234567", false}, {"DU", true}, {"", false}};
  for (const auto& [id, paper] : cases) {
    const auto account = types::account_from_ibkr(id);
    EXPECT_EQ(account.id, id);
    EXPECT_EQ(account.account_code, id);
    EXPECT_EQ(account.currency, "USD");
    EXPECT_EQ(account.paper, paper) << id;
    EXPECT_FALSE(account.cash_type || account.trade_asset_types);
  }
}

TEST(IbkrTypes, PositionFromRow) {
  const auto position = types::position_from_ibkr(position_row("DU1234567", 756, "AAPL", -100, 12.5));
  EXPECT_EQ(position.uid, "DU1234567-756");
  EXPECT_EQ(position.accountId, "DU1234567");
  ASSERT_TRUE(position.positionKey);
  EXPECT_EQ(position.positionKey->instrumentId, "756");
  EXPECT_EQ(position.positionKey->positionCode, "AAPL");
  EXPECT_EQ(position.symbol, "AAPL");
  EXPECT_EQ(position.quantity, -100.0);
  EXPECT_EQ(position.cost, 1250.0);
  EXPECT_EQ(position.costBasis, 12.5);
  EXPECT_FALSE(position.openCost || position.marginRate || position.time || position.userLogin ||
               position.takeProfit || position.stopLoss || position.modifiedTime);
}

TEST(IbkrTypes, SecurityTypeNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"STK", "Stock"},       {"OPT", "Option"},         {"FUT", "Future"},
      {"IND", "Index"},       {"FOP", "FuturesOption"},  {"CASH", "ForexPair"},
      {"BAG", "Spread"},      {"WAR", "Warrant"},        {"BOND", "Bond"},
      {"CMDTY", "Commodity"}, {"NEWS", "News"},          {"FUND", "MutualFund"},
      {"CRYPTO", "Crypto"},   {"CFD", "CFD"},            {"IOPT", "Other(\"IOPT\")"},
      {"stk", "Other(\"stk\")"}, {"", "Other(\"\")"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(types::security_type_name(code), name) << code;
}

TEST(IbkrTypes, SuggestionFromDescription) {
  tws::ContractDescription description{contract(265598, "AAPL"), {"OPT"}};
  auto suggest = types::suggest_from_ibkr(description);
  EXPECT_EQ(suggest.id, "265598");
  EXPECT_EQ(suggest.name, "AAPL");
  EXPECT_FALSE(suggest.description);
  EXPECT_EQ(suggest.type, "Stock");

  description.contract.description = "APPLE INC";
  description.contract.sec_type = "WAR";
  suggest = types::suggest_from_ibkr(description);
  EXPECT_EQ(suggest.description, "APPLE INC");
  EXPECT_EQ(suggest.type, "Warrant");
}

TEST(IbkrTypes, InstrumentFromDetails) {
  struct Case {
    std::string description, multiplier;
    double min_tick;
    std::vector<std::string> hours;
    std::string want_description;
    std::optional<double> want_multiplier, want_tick;
    std::optional<std::string> want_hours;
  };
  const std::vector<Case> cases = {
      {"", "", 0.0, {}, "APPLE INC", std::nullopt, std::nullopt, std::nullopt},
      {"Apple", "100", 0.01, {"20240315:0930-20240315:1600"}, "Apple", 100.0, 0.01,
       "20240315:0930-20240315:1600"},
      {"", "abc", -1, {"a", "b", "c"}, "APPLE INC", std::nullopt, std::nullopt, "a; b; c"},
      {"", "+2.5", 0.5, {}, "APPLE INC", 2.5, 0.5, std::nullopt},
      {"", "10x", 0.5, {}, "APPLE INC", std::nullopt, 0.5, std::nullopt},
      {"", " 10", 0.5, {}, "APPLE INC", std::nullopt, 0.5, std::nullopt},
  };
  for (const auto& c : cases) {
    tws::ContractDetails details;
    details.contract = contract(265598, "AAPL");
    details.contract.description = c.description;
    details.contract.multiplier = c.multiplier;
    details.long_name = "APPLE INC";
    details.min_tick = c.min_tick;
    details.trading_hours = c.hours;
    const auto instrument = types::instrument_from_ibkr(details);
    EXPECT_EQ(instrument.id, "265598");
    EXPECT_EQ(instrument.symbol, "AAPL");
    EXPECT_EQ(instrument.type, "Stock");
    EXPECT_EQ(instrument.currency, "USD");
    EXPECT_EQ(instrument.description, c.want_description);
    EXPECT_EQ(instrument.multiplier, c.want_multiplier) << c.multiplier;
    EXPECT_EQ(instrument.priceIncrement, c.want_tick);
    EXPECT_EQ(instrument.tradingHours, c.want_hours);
    EXPECT_FALSE(instrument.subtype || instrument.precision || instrument.lotSize ||
                 instrument.open || instrument.additionalFields || instrument.quantityIncrement);
  }
}

TEST(IbkrTypes, ParsesDecimalNumbersOnly) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"12.5", 12.5},   {"-3", -3.0},         {"+1e3", 1000.0},      {"0", 0.0},
      {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"1,000", std::nullopt},
      {"USD", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt},
      {"1e999", std::nullopt}, {"INDIVIDUAL", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(types::parse_decimal(text), value) << text;
}

}  // namespace
}  // namespace vellix_core::ibkr
