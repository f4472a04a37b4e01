// Decoding TWS messages at each server version of the offered range: every gate, exact
// values, and the exact error for a message that does not fit its layout.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../bench/tws_corpus.hpp"
#include "ibkr/tws/messages.hpp"

namespace tws = vellix_core::ibkr::tws;
using tws_corpus::Fields;

namespace {

tws::TwsResult<tws::Incoming> decode(const Fields& fields, int version) {
  std::vector<std::string_view> views(fields.begin(), fields.end());
  return tws::decode_message(views, version);
}

template <typename T>
T decoded(const Fields& fields, int version) {
  auto message = decode(fields, version);
  EXPECT_TRUE(message.has_value()) << (message ? "" : message.error().text());
  if (!message) return T{};
  EXPECT_TRUE(std::holds_alternative<T>(*message));
  return std::holds_alternative<T>(*message) ? std::get<T>(*message) : T{};
}

std::string error_of(const Fields& fields, int version) {
  auto message = decode(fields, version);
  return message ? "(decoded)" : message.error().text();
}

}  // namespace

TEST(TwsDecode, OpenOrderAtEveryGateOfTheRange) {
  for (const int version : {157, 158, 159, 160, 161, 162, 166, 169, 170, 175, 176}) {
    SCOPED_TRACE(version);
    const auto m = decoded<tws::OpenOrder>(tws_corpus::open_order(version), version);
    EXPECT_EQ(m.order_id, 7);
    EXPECT_EQ(m.order.order_id, 7);
    EXPECT_EQ(m.contract.con_id, 265598);
    EXPECT_EQ(m.contract.symbol, "AAPL");
    EXPECT_EQ(m.contract.exchange, "SMART");
    EXPECT_EQ(m.contract.trading_class, "NMS");
    EXPECT_EQ(m.order.action, "BUY");
    EXPECT_EQ(m.order.total_quantity, 100.0);
    EXPECT_EQ(m.order.order_type, "LMT");
    EXPECT_EQ(m.order.lmt_price, 150.25);
    EXPECT_EQ(m.order.aux_price, 0.0);
    EXPECT_EQ(m.order.tif, "DAY");
    EXPECT_EQ(m.order.account, "DU111");
    EXPECT_EQ(m.order.order_ref, "ref-1");
    EXPECT_EQ(m.order.client_id, 2001);
    EXPECT_EQ(m.order.perm_id, 1234567890123);
    EXPECT_EQ(m.order.good_till_date, "20240320 16:00:00");
    EXPECT_EQ(m.state.status, "Submitted");
    EXPECT_EQ(m.state.commission, std::nullopt);
  }
}

TEST(TwsDecode, OpenOrderLayoutOfAnotherVersionIsRefused) {
  struct Case {
    int layout, read_at;
    std::string error;
  };
  const std::vector<Case> cases = {
      {157, 158, "malformed OPEN_ORDER message: field 121 (duration): missing"},
      {158, 157, "malformed OPEN_ORDER message: field 121 (end): 1 unexpected field(s) after the last one"},
      {160, 162, "malformed OPEN_ORDER message: field 123 (autoCancelParent): missing"},
      {176, 169, "malformed OPEN_ORDER message: field 124 (end): 5 unexpected field(s) after the last one"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(tws_corpus::open_order(c.layout), c.read_at), c.error) << c.layout << "@" << c.read_at;
  }
}

TEST(TwsDecode, MalformedOpenOrderNamesTheField) {
  struct Case {
    const char* name;
    std::size_t index;  // 0 is the message id
    std::string value;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"order id", 1, "12x", "malformed OPEN_ORDER message: field 2 (orderId): not a whole number: \"12x\""},
      {"limit price", 16, "abc", "malformed OPEN_ORDER message: field 17 (lmtPrice): not a number: \"abc\""},
      {"NaN price", 16, "NaN", "malformed OPEN_ORDER message: field 17 (lmtPrice): not a number: \"NaN\""},
      {"quantity", 14, "1e", "malformed OPEN_ORDER message: field 15 (totalQuantity): not a quantity: \"1e\""},
      {"perm id overflow", 25, "9223372036854775808",
       "malformed OPEN_ORDER message: field 26 (permId): not a whole number: \"9223372036854775808\""},
      {"boolean", 26, "2", "malformed OPEN_ORDER message: field 27 (outsideRth): not 0 or 1: \"2\""},
      {"non-UTF-8 in a number", 54, "\xff\xfe",
       "malformed OPEN_ORDER message: field 55 (ocaType): not a whole number: \"\\xff\\xfe\""},
      {"huge count", 71, "1000000",
       "malformed OPEN_ORDER message: field 72 (comboLegsCount): count 1000000 does not fit the 56 fields left"},
      {"negative count", 73, "-1",
       "malformed OPEN_ORDER message: field 74 (smartComboRoutingParamsCount): count -1 does not fit the 54 "
       "fields left"},
  };
  for (const auto& c : cases) {
    auto fields = tws_corpus::open_order(176);
    fields[c.index] = c.value;
    EXPECT_EQ(error_of(fields, 176), c.error) << c.name;
  }
}

TEST(TwsDecode, OpenOrderCarriesStopTrailingAndGroupFields) {
  for (const int version : {157, 176}) {
    const auto m = decoded<tws::OpenOrder>(tws_corpus::open_order_trailing(version), version);
    EXPECT_EQ(m.order.order_type, "TRAIL LIMIT");
    EXPECT_FALSE(m.order.lmt_price);
    EXPECT_EQ(m.order.aux_price, 2.0);
    EXPECT_EQ(m.order.trail_stop_price, 168.0);  // the later, current stop wins
    EXPECT_FALSE(m.order.trailing_percent);
    EXPECT_EQ(m.order.lmt_price_offset, 0.1);
    EXPECT_EQ(m.order.oca_group, "g1");
    EXPECT_EQ(m.order.oca_type, 2);
    EXPECT_EQ(m.order.parent_id, 6);
    EXPECT_EQ(m.order.client_id, 0);
  }
  // A plain limit order leaves them all unset.
  const auto plain = decoded<tws::OpenOrder>(tws_corpus::open_order(176), 176);
  EXPECT_FALSE(plain.order.trail_stop_price);
  EXPECT_FALSE(plain.order.lmt_price_offset);
  EXPECT_EQ(plain.order.parent_id, 0);
}

TEST(TwsDecode, TruncatedAndOverlongOpenOrder) {
  auto fields = tws_corpus::open_order(176);
  ASSERT_EQ(fields.size(), 128u);  // the id and 127 fields
  auto cut = fields;
  cut.resize(40);
  EXPECT_EQ(error_of(cut, 176), "malformed OPEN_ORDER message: field 41 (shortSaleSlot): missing");
  auto longer = fields;
  longer.push_back("x");
  EXPECT_EQ(error_of(longer, 176),
            "malformed OPEN_ORDER message: field 129 (end): 1 unexpected field(s) after the last one");
}

TEST(TwsDecode, OpenOrderConditionsAndOptionalParts) {
  // A price condition and a time condition, then the two condition flags; a delta-neutral
  // order type brings its eight extra fields; a hedge type its parameter.
  auto fields = tws_corpus::open_order(176);
  Fields with;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i == 62) {
      with.push_back("LMT");  // deltaNeutralOrderType
      for (const char* v : {"0", "1", "F", "A", "I", "O", "0", "0", ""}) with.push_back(v);
      continue;
    }
    if (i == 63) continue;  // already written as the aux price above
    if (i == 77) {
      with.push_back("B");
      with.push_back("beta=1");
      continue;
    }
    if (i == 103) {
      for (const char* v : {"2", "1", "a", "1", "150.5", "265598", "SMART", "2", "3", "o", "0",
                            "20240320 10:00:00", "1", "0"}) {
        with.push_back(v);
      }
      continue;
    }
    with.push_back(fields[i]);
  }
  const auto m = decoded<tws::OpenOrder>(with, 176);
  EXPECT_EQ(m.state.status, "Submitted");

  auto unknown = fields;
  unknown[103] = "1";
  unknown.insert(unknown.begin() + 104, {"9", "a"});
  EXPECT_EQ(error_of(unknown, 176),
            "malformed OPEN_ORDER message: field 105 (conditionType): unknown order condition type 9");
}

TEST(TwsDecode, OrderStatusExecutionCommission) {
  auto status = tws_corpus::order_status("7", "Filled");
  status[3] = "100";
  status[4] = "0";
  status[5] = "150.2";
  status[11] = tws_corpus::kUnsetDouble;
  const auto s = decoded<tws::OrderStatus>(status, 176);
  EXPECT_EQ(s.order_id, 7);
  EXPECT_EQ(s.status, "Filled");
  EXPECT_EQ(s.filled, 100.0);
  EXPECT_EQ(s.remaining, 0.0);
  EXPECT_EQ(s.avg_fill_price, 150.2);
  EXPECT_EQ(s.perm_id, 1234567890123);
  EXPECT_EQ(s.client_id, 2001);
  EXPECT_EQ(s.mkt_cap_price, std::nullopt);

  const Fields execution = {"11", "-1", "7", "265598", "AAPL", "STK", "", "0", "", "", "ISLAND", "USD",
                            "AAPL", "NMS", "0000e0d5.65f1.01.01", "20240315 10:00:01 US/Eastern", "DU111",
                            "ISLAND", "BOT", "0.5", "150.2", "1234567890123", "2001", "0", "0.5", "150.2",
                            "ref-1", "", "", "", "1"};
  const auto e = decoded<tws::Execution>(execution, 176);
  EXPECT_EQ(e.req_id, -1);
  EXPECT_EQ(e.order_id, 7);
  EXPECT_EQ(e.exec_id, "0000e0d5.65f1.01.01");
  EXPECT_EQ(e.account, "DU111");
  EXPECT_EQ(e.side, "BOT");
  EXPECT_EQ(e.shares, 0.5);
  EXPECT_EQ(e.cum_qty, 0.5);
  EXPECT_EQ(e.order_ref, "ref-1");

  const auto c = decoded<tws::CommissionReport>(
      {"59", "1", "0000e0d5.65f1.01.01", "1.05", "USD", tws_corpus::kUnsetDouble, tws_corpus::kUnsetDouble, "0"},
      176);
  EXPECT_EQ(c.commission, 1.05);
  EXPECT_EQ(c.currency, "USD");
  EXPECT_EQ(c.realized_pnl, std::nullopt);
}

TEST(TwsDecode, ContractDataAtEachLayout) {
  for (const int version : {157, 162, 163, 164, 176}) {
    SCOPED_TRACE(version);
    auto fields = tws_corpus::contract_data(version, "1000000001");
    fields[version < 164 ? 5 : 4] = "20240315 16:00";  // expiry with its time
    const auto m = decoded<tws::ContractData>(fields, version);
    EXPECT_EQ(m.req_id, 1000000001);
    const auto& d = m.details;
    EXPECT_EQ(d.contract.con_id, 265598);
    EXPECT_EQ(d.contract.last_trade_date_or_contract_month, "20240315");
    EXPECT_EQ(d.contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(d.min_tick, 0.01);
    EXPECT_EQ(d.long_name, "APPLE INC");
    EXPECT_EQ(d.time_zone_id, "US/Eastern");
    EXPECT_EQ(d.trading_hours, (std::vector<std::string>{"20240315:0400-20240315:2000", "20240316:CLOSED"}));
    EXPECT_EQ(d.liquid_hours, (std::vector<std::string>{"20240315:0930-20240315:1600"}));
    EXPECT_EQ(d.stock_type, "COMMON");
    // sizeMinTick at 163, sizeIncrement (not minSize or the suggested size) from 164.
    EXPECT_EQ(d.size_increment, version >= 163 ? std::optional<double>(0.0001) : std::nullopt);
  }
  auto escaped = tws_corpus::contract_data(176, "1");
  escaped[19] = "Soci\\u00e9t\\u00e9 \\ud83d\\ude00 \\udc00 a\\\\b \\u12";
  EXPECT_EQ(decoded<tws::ContractData>(escaped, 176).details.long_name,
            "Soci\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd a\\b \\u12");
  EXPECT_EQ(error_of(tws_corpus::contract_data(163, "1"), 164),
            "malformed CONTRACT_DATA message: field 13 (conId): not a whole number: \"NMS\"");
}

TEST(TwsDecode, ErrorsSymbolsAndAccountMessages) {
  const auto e165 = decoded<tws::ErrorMessage>({"4", "2", "7", "201", "Order rejected"}, 165);
  EXPECT_EQ(e165.notice.id, 7);
  EXPECT_EQ(e165.notice.code, 201);
  EXPECT_EQ(e165.notice.text, "Order rejected");
  const auto e166 = decoded<tws::ErrorMessage>({"4", "2", "-1", "2104", "farm OK", "{\"a\":1}"}, 166);
  EXPECT_EQ(e166.notice.advanced_order_reject_json, "{\"a\":1}");
  EXPECT_EQ(error_of({"4", "2", "-1", "2104", "farm OK"}, 166),
            "malformed ERR_MSG message: field 6 (advancedOrderRejectJson): missing");

  const Fields samples175 = {"79", "1000000002", "2", "265598", "AAPL", "STK", "NASDAQ", "USD", "2", "OPT",
                             "WAR", "12345", "AAPL", "STK", "MEXI", "MXN", "0"};
  const auto s = decoded<tws::SymbolSamples>(samples175, 175);
  ASSERT_EQ(s.descriptions.size(), 2u);
  EXPECT_EQ(s.descriptions[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
  EXPECT_EQ(s.descriptions[1].contract.primary_exchange, "MEXI");
  const Fields samples176 = {"79", "1000000002", "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "0",
                             "APPLE INC", "e1234"};
  const auto s176 = decoded<tws::SymbolSamples>(samples176, 176);
  ASSERT_EQ(s176.descriptions.size(), 1u);
  EXPECT_EQ(s176.descriptions[0].contract.description, "APPLE INC");
  EXPECT_EQ(s176.descriptions[0].contract.issuer_id, "e1234");

  EXPECT_EQ(decoded<tws::ManagedAccounts>({"15", "1", ",DU111,,U222,"}, 176).accounts,
            (std::vector<std::string>{"DU111", "U222"}));
  const auto p = decoded<tws::PositionRow>(tws_corpus::position("DU111", "AAPL", "-0.5"), 176);
  EXPECT_EQ(p.account, "DU111");
  EXPECT_EQ(p.contract.symbol, "AAPL");
  EXPECT_EQ(p.contract.trading_class, "NMS");
  EXPECT_EQ(p.position, -0.5);
  EXPECT_EQ(p.avg_cost, 145.5);
  const auto a = decoded<tws::AccountSummary>(tws_corpus::account_summary("1000000003"), 176);
  EXPECT_EQ(a.req_id, 1000000003);
  EXPECT_EQ(a.row.tag, "NetLiquidation");
  EXPECT_EQ(a.row.value, "100000.50");
  const auto pnl = decoded<tws::PnlData>({"94", "1000000004", "-12.5", "3.25", tws_corpus::kUnsetDouble}, 176);
  EXPECT_EQ(pnl.pnl.daily_pnl, -12.5);
  EXPECT_EQ(pnl.pnl.unrealized_pnl, 3.25);
  EXPECT_EQ(pnl.pnl.realized_pnl, std::nullopt);
  EXPECT_EQ(decoded<tws::NextValidId>({"9", "1", "42"}, 176).order_id, 42);
  EXPECT_EQ(decoded<tws::AccountSummaryEnd>({"64", "1", "1000000003"}, 176).req_id, 1000000003);
  EXPECT_EQ(decoded<tws::CurrentTime>({"49", "1", "1710511200"}, 176).unix_seconds, 1710511200);
  const auto single = decoded<tws::PnlSingleData>(
      {"95", "1000000005", "150", "-12.5", "3.25", tws_corpus::kUnsetDouble, "28425"}, 176);
  EXPECT_EQ(single.req_id, 1000000005);
  EXPECT_EQ(single.pnl.position, 150.0);
  EXPECT_EQ(single.pnl.daily_pnl, -12.5);
  EXPECT_EQ(single.pnl.unrealized_pnl, 3.25);
  EXPECT_EQ(single.pnl.realized_pnl, std::nullopt);
  EXPECT_EQ(single.pnl.value, 28425.0);
  EXPECT_EQ(error_of({"95", "1000000005", "150", "-12.5", "3.25", "0"}, 176),
            "malformed PNL_SINGLE message: field 7 (value): missing");
  EXPECT_EQ(error_of({"61", "0", "DU111"}, 176), "malformed POSITION_DATA message: field 2 (version): message version 0 is below 1");
}

// Every market data message this client reads, with TWS's "no value" prices, and the ones
// that do not fit their layout.
TEST(TwsDecode, MarketDataMessages) {
  using Item = tws::MarketDataItem;
  struct Case {
    const char* name;
    Fields fields;
    Item item;
  };
  const std::vector<Case> cases = {
      {"bid with its size", tws_corpus::tick_price("1000000005", "1", "189.49", "300", "3"),
       tws::PriceTick{1, 189.49, 300, 3}},
      {"closed market's ask", tws_corpus::tick_price("1000000005", "2", "-1", "0"), tws::PriceTick{2, std::nullopt, 0, 0}},
      {"unset price", tws_corpus::tick_price("1000000005", "4", tws_corpus::kUnsetDouble), tws::PriceTick{4, std::nullopt, 100, 0}},
      {"infinite price", tws_corpus::tick_price("1000000005", "68", "Infinity"), tws::PriceTick{68, std::nullopt, 100, 0}},
      {"fractional size", tws_corpus::tick_size("1000000005", "8", "12.5"), tws::SizeTick{8, 12.5}},
      {"last trade time", tws_corpus::tick_string("1000000005", "45", "1710511200"), tws::StringTick{45, "1710511200"}},
      {"halted", {"45", "6", "1000000005", "49", "0"}, tws::GenericTick{49, 0.0}},
      {"tick parameters", tws_corpus::tick_req_params("1000000005"), tws::TickParams{0.01, "9c0001", 3}},
      {"delayed", tws_corpus::market_data_type("1000000005", "3"), tws::MarketDataTypeChange{3}},
  };
  for (const auto& c : cases) {
    for (const int version : {157, 176}) {
      const auto m = decoded<tws::MarketData>(c.fields, version);
      EXPECT_EQ(m.req_id, 1000000005) << c.name;
      EXPECT_EQ(m.item, c.item) << c.name;
    }
  }
  EXPECT_EQ(error_of({"1", "6", "1000000005", "1", "189.49", "100"}, 176),
            "malformed TICK_PRICE message: field 7 (attrMask): missing");
  EXPECT_EQ(error_of({"1", "2", "1000000005", "1", "189.49", "100", "0"}, 176),
            "malformed TICK_PRICE message: field 2 (version): message version 2 is below 3");
  EXPECT_EQ(error_of({"2", "6", "1000000005", "0", "lots"}, 176),
            "malformed TICK_SIZE message: field 5 (size): not a quantity: \"lots\"");
  EXPECT_EQ(error_of({"58", "1", "1000000005", "3", "extra"}, 176),
            "malformed MARKET_DATA_TYPE message: field 5 (end): 1 unexpected field(s) after the last one");
  EXPECT_EQ(error_of({"81", "x", "0.01", "9c0001", "3"}, 176),
            "malformed TICK_REQ_PARAMS message: field 2 (tickerId): not a whole number: \"x\"");
}

namespace {

TEST(TwsDecode, HistoricalDataBarsAndItsLayout) {
  const Fields two_bars = {"17", "1000000004", "20251231  09:58:00", "20251231  10:00:00", "2",
                           "1767175080", "189.5", "189.71", "189.49", "189.7", "110", "189.6", "11",
                           "1767175140", "189.7", "189.71", "189.39", "189.4", "-1", "-1", "-1"};
  for (int version : {157, 176}) {
    const auto m = decoded<tws::HistoricalData>(two_bars, version);
    EXPECT_EQ(m.req_id, 1000000004);
    EXPECT_EQ(m.start, "20251231  09:58:00");
    EXPECT_EQ(m.end, "20251231  10:00:00");
    ASSERT_EQ(m.bars.size(), 2u);
    EXPECT_EQ(m.bars[0].date, "1767175080");
    EXPECT_EQ(m.bars[0].high, 189.71);
    EXPECT_EQ(m.bars[0].low, 189.49);
    EXPECT_EQ(m.bars[0].close, 189.7);
    EXPECT_EQ(m.bars[0].volume, 110);
    EXPECT_EQ(m.bars[0].wap, 189.6);
    EXPECT_EQ(m.bars[0].count, 11);
    // MIDPOINT-like bars: no volume, wap or count.
    EXPECT_EQ(m.bars[1].volume, -1);
    EXPECT_EQ(m.bars[1].count, -1);
  }
  Fields short_bar(two_bars.begin(), two_bars.end() - 1);
  EXPECT_EQ(error_of(short_bar, 176),
            "malformed HISTORICAL_DATA message: field 5 (itemCount): count 2 does not fit the 15 fields left");
  Fields empty = {"17", "1000000004", "", "", "0"};
  EXPECT_TRUE(decoded<tws::HistoricalData>(empty, 176).bars.empty());
  Fields bad_price = two_bars;
  bad_price[7] = "high";
  EXPECT_EQ(error_of(bad_price, 176), "malformed HISTORICAL_DATA message: field 8 (high): not a number: \"high\"");
}

}  // namespace
