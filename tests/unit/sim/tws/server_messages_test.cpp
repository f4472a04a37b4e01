// The stand-in's messages, field by field, at versions on both sides of each gate.
#include <gtest/gtest.h>

#include "sim/tws/src/framing.hpp"
#include "sim/tws/src/server_messages.hpp"

namespace tws_sim {
namespace {

using Fields = std::vector<std::string>;

Fields fields_of(const std::string& payload) {
  SplitFields s = split_fields(payload);
  EXPECT_TRUE(s.ends_with_nul);
  return s.fields;
}

Contract aapl() {
  Contract c;
  c.con_id = 265598;
  c.symbol = "AAPL";
  c.primary_exchange = "NASDAQ";
  c.description = "APPLE INC";
  c.deriv_sec_types = {"OPT", "WAR"};
  c.issuer_id = "e1234";
  return c;
}

Order limit_order() {
  Order o;
  o.order_id = 1001;
  o.perm_id = 1900001;
  o.client_id = 2001;
  o.account = "DU1234567";
  o.contract = aapl();
  o.action = "BUY";
  o.quantity = 3;
  o.order_type = "LMT";
  o.limit_price = 100.25;
  o.status = "Submitted";
  o.filled = 1;
  o.average_fill_price = 100.2;
  o.last_fill_price = 100.2;
  return o;
}

TEST(ServerMessages, ShortMessagesAtEachGate) {
  const std::string max = "1.7976931348623157E308";
  struct Case {
    const char* name;
    std::string payload;
    Fields fields;
  };
  Position position{"U7654321", aapl(), 12.5, 188.02};
  const Case cases[] = {
      {"handshake", handshake_reply(176, "20240315 09:30:00 EST"), {"176", "20240315 09:30:00 EST"}},
      {"next id", next_valid_id(1001), {"9", "1", "1001"}},
      {"accounts", managed_accounts({"DU1234567", "U7654321"}), {"15", "1", "DU1234567,U7654321"}},
      {"error 165", error_message(165, -1, 2104, "Market data farm connection is OK:usfarm"),
       {"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm"}},
      {"error 166", error_message(166, 7, 200, "No security definition has been found for the request"),
       {"4", "2", "7", "200", "No security definition has been found for the request", ""}},
      {"position", position_data(position),
       {"61", "3", "U7654321", "265598", "AAPL", "STK", "", "0", "", "", "NASDAQ", "USD", "AAPL", "AAPL", "12.5", "188.02"}},
      {"position end", position_end(), {"62", "1"}},
      {"order status 157", order_status(157, limit_order()),
       {"3", "1001", "Submitted", "1", "2", "100.2", "1900001", "0", "100.2", "2001", "", "0"}},
      {"open order end", open_order_end(), {"53", "1"}},
      {"summary row", account_summary(9, "DU1234567", {"UnrealizedPnL", "14.08", "EUR"}),
       {"63", "1", "9", "DU1234567", "UnrealizedPnL", "14.08", "EUR"}},
      {"summary end", account_summary_end(9), {"64", "1", "9"}},
      {"pnl", pnl(176, 5, {707.75, 495.35, 212.4}), {"94", "5", "707.75", "495.35", "212.4"}},
      {"pnl unset", pnl(176, 5, {-3.5, std::nullopt, std::nullopt}), {"94", "5", "-3.5", max, max}},
      {"symbols 175", symbol_samples(175, 3, {aapl()}),
       {"79", "3", "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "2", "OPT", "WAR"}},
      {"symbols 176", symbol_samples(176, 3, {aapl()}),
       {"79", "3", "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "2", "OPT", "WAR", "APPLE INC", "e1234"}},
      {"symbols none", symbol_samples(176, 3, {}), {"79", "3", "0"}},
      {"details end", contract_data_end(4), {"52", "1", "4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(fields_of(c.payload), c.fields) << c.name;
}

TEST(ServerMessages, OpenOrderLayoutPerVersion) {
  struct Case {
    int version;
    std::size_t size;          // id included
    std::size_t status_index;  // the order state's status
  };
  // 157: no duration, post-to-ATS, auto-cancel-parent or PEG BEST/MID fields; 177 drops the
  // FA profile.
  const Case cases[] = {{157, 120, 86}, {163, 123, 86}, {170, 128, 86}, {176, 128, 86}, {177, 127, 85}, {178, 127, 85}};
  for (const auto& c : cases) {
    Fields f = fields_of(open_order(c.version, limit_order()));
    ASSERT_EQ(f.size(), c.size) << c.version;
    EXPECT_EQ(f[0], "5");
    EXPECT_EQ(f[1], "1001");
    EXPECT_EQ(f[2], "265598");
    EXPECT_EQ(f[3], "AAPL");
    EXPECT_EQ(f[13], "BUY");
    EXPECT_EQ(f[14], "3");
    EXPECT_EQ(f[15], "LMT");
    EXPECT_EQ(f[16], "100.25");
    EXPECT_EQ(f[17], "1.7976931348623157E308") << "aux price unset";
    EXPECT_EQ(f[20], "DU1234567");
    EXPECT_EQ(f[24], "2001");
    EXPECT_EQ(f[25], "1900001");
    EXPECT_EQ(f[c.status_index], "Submitted") << c.version;
  }
}

TEST(ServerMessages, ContractDataLayoutPerVersion) {
  struct Case {
    int version;
    std::size_t size;
    std::size_t req_id_index;
    std::size_t long_name_index;
    std::string last;
  };
  // Before 164 a version field leads and a size multiplier follows the tick; 163 alone has a
  // size tick; from 164 three size rules end the message.
  const Case cases[] = {{157, 39, 2, 21, "COMMON"}, {163, 40, 2, 21, "1"}, {164, 40, 1, 19, "1"}, {176, 40, 1, 19, "1"}};
  for (const auto& c : cases) {
    Fields f = fields_of(contract_data(c.version, 4, aapl()));
    ASSERT_EQ(f.size(), c.size) << c.version;
    EXPECT_EQ(f[0], "10");
    EXPECT_EQ(f[c.req_id_index], "4") << c.version;
    EXPECT_EQ(f[c.req_id_index + 1], "AAPL");
    EXPECT_EQ(f[c.long_name_index], "APPLE INC") << c.version;
    EXPECT_EQ(f[c.long_name_index + 1], "NASDAQ") << c.version;
    EXPECT_EQ(f.back(), c.last) << c.version;
  }
}

}  // namespace
}  // namespace tws_sim
