// Scenario loading: the built-in default, overlays, and refused scenarios.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/tws/src/scenario.hpp"

namespace tws_sim {
namespace {

TEST(Scenario, DefaultHoldsWhatTestsRelyOn) {
  auto s = load_scenario("");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->max_server_version, 178);
  EXPECT_EQ(s->managed_accounts, (std::vector<std::string>{"DU1234567", "U7654321"}));
  EXPECT_EQ(s->next_valid_id, 1001);
  ASSERT_EQ(s->positions.size(), 5u);
  EXPECT_EQ(s->positions[3].quantity, 0.0);
  EXPECT_EQ(s->positions[4].account, "U7654321");
  EXPECT_EQ(s->positions[0].contract.con_id, 265598) << "contract copied from the symbol table";
  ASSERT_EQ(s->open_orders.size(), 3u);
  EXPECT_EQ(s->open_orders[1].status, "PreSubmitted");
  const auto& ledger = s->account_figures.at("DU1234567").ledger;
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[0].first, "BASE");
  EXPECT_EQ(ledger[2].first, "EUR");
  EXPECT_EQ(s->pnl.at("DU1234567").unrealized, 495.35);
}

TEST(Scenario, OverlayMergesObjectsAndReplacesLists) {
  auto s = load_scenario(R"({"maxServerVersion": 176, "managedAccounts": ["DU1"],
                              "accountSummary": {"DU1234567": {"values": {"NetLiquidation": "1.5"}}},
                              "behaviour": {"errors": {"REQ_PNL": {"code": 321, "text": "x"}}, "silent": ["REQ_IDS"]}})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->max_server_version, 176);
  EXPECT_EQ(s->managed_accounts, std::vector<std::string>{"DU1"});
  const auto& rows = s->account_figures.at("DU1234567").summary;
  auto net = std::find_if(rows.begin(), rows.end(), [](const SummaryRow& r) { return r.tag == "NetLiquidation"; });
  ASSERT_NE(net, rows.end());
  EXPECT_EQ(net->value, "1.5");
  EXPECT_GT(rows.size(), 20u) << "the other default tags stay";
  EXPECT_EQ(s->behaviour.errors.at("REQ_PNL").code, 321);
  EXPECT_EQ(s->behaviour.silent.count("REQ_IDS"), 1u);
}

TEST(Scenario, RefusesWhatItCannotServe) {
  struct Case {
    std::string overlay;
    std::string error;
  };
  const Case cases[] = {
      {"[1]", "scenario: must be a JSON object"},
      {"{", "scenario: "},
      {R"({"maxServerVersion": 200})", "maxServerVersion must lie in 157..178"},
      {R"({"positions": [{"account": "DU1", "symbol": "NOPE"}]})", "symbol 'NOPE' is not in the symbol table"},
      {R"({"symbols": [{"symbol": "X"}]})", "needs conId and symbol"},
      {R"({"managedAccounts": "DU1"})", "managedAccounts must be a list"},
      {R"({"accountSummary": {"DU1": {"values": {"NetLiquidation": 1}}}})", "must be a string"},
      {R"({"orderPushes": [{"afterMs": 5, "orderId": 501, "status": "Filled"}]})",
       "orderId 501 names no order of an earlier step"},
      {R"({"orderPushes": [{"order": {"orderId": 501, "symbol": "AAPL"}, "orderId": 501}]})",
       "needs either order or orderId"},
      {R"({"orderPushes": [{"order": {"symbol": "AAPL", "quantity": 5}}]})", "needs an orderId above 0"},
      {R"({"orderPushes": [{"order": {"orderId": 501, "symbol": "AAPL", "quantity": 5}, "filled": 6}]})",
       "filled must lie in 0..quantity"},
      {R"({"marketData": {"paths": {"AAPL": 190}}})", "marketData.paths.AAPL must be a list of prices above 0"},
      {R"({"marketData": {"paths": {"AAPL": [190, 0]}}})", "marketData.paths.AAPL must be a list of prices above 0"},
      {R"({"marketData": {"paths": {"AAPL": []}}})", "marketData.paths.AAPL must be a list of prices above 0"},
  };
  for (const auto& c : cases) {
    auto s = load_scenario(c.overlay);
    ASSERT_FALSE(s) << c.overlay;
    EXPECT_NE(s.error().find(c.error), std::string::npos) << c.overlay << ": " << s.error();
  }
}

// A misspelt member would otherwise leave a test without what it scripted, silently.
TEST(Scenario, RefusesAnUnknownMemberByItsPlace) {
  struct Case {
    const char* overlay;
    const char* error;
  };
  const Case cases[] = {
      {R"({"maxServerVerison": 176})", "scenario: maxServerVerison is not a known member"},
      {R"({"positions": [{"account": "DU1", "symbol": "AAPL"}, {"account": "DU1", "symbol": "AAPL", "qty": 5}]})",
       "scenario: positions[1].qty is not a known member"},
      {R"({"accountSummary": {"DU1": {"valeus": {}}}})", "scenario: accountSummary.DU1.valeus is not a known member"},
      {R"({"orderPushes": [{"afterMs": 5, "order": {"orderId": 501, "symbol": "AAPL", "limitprice": 1}}]})",
       "scenario: orderPushes[0].order.limitprice is not a known member"},
      {R"({"behaviour": {"errors": {"REQ_PNL": {"code": 321, "txt": "x"}}}})",
       "scenario: behaviour.errors.REQ_PNL.txt is not a known member"},
      {R"({"marketData": {"tickInterval": 5}})", "scenario: marketData.tickInterval is not a known member"},
      {R"({"connectivity": [{"afterMs": 5, "code": 1100}, {"after": 5, "code": 1102}]})",
       "scenario: connectivity[1].after is not a known member"},
  };
  for (const auto& c : cases) {
    auto s = load_scenario(c.overlay);
    ASSERT_FALSE(s) << c.overlay;
    EXPECT_EQ(s.error(), c.error);
  }
}

}  // namespace
}  // namespace tws_sim
