// The output forms of the records other than Order (whose form order_json_test pins): member
// order, null for absent, number forms, nesting.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/json.hpp"
#include "records/records_json.hpp"
#include "records/records_json_output.hpp"

namespace vellix_core::types {
namespace {

std::string compact(const boost::json::value& value) { return platform::write_json(value); }

TEST(RecordsToJson, EveryMemberInDeclarationOrderAbsentAsNull) {
  Position position;
  position.accountId = "ACC-1";
  position.positionKey = PositionKey{"1001", "P-1"};
  position.quantity = 100;
  position.costBasis = 187.25;
  position.time = 1772461815250;
  position.takeProfit = boost::json::value(200.5);
  position.symbol = "AAPL";
  EXPECT_EQ(compact(to_json_value(position)),
            R"({"uid":null,"accountId":"ACC-1","positionKey":{"instrumentId":"1001","positionCode":"P-1"},)"
            R"("quantity":100.0,"cost":null,"costBasis":187.25,"openCost":null,"marginRate":null,)"
            R"("time":1772461815250,"modifiedTime":null,"userLogin":null,"takeProfit":200.5,)"
            R"("stopLoss":null,"symbol":"AAPL"})");

  Account account{"DU123", "Paper", std::nullopt, std::vector<std::string>{"STOCK"}, "USD", true};
  EXPECT_EQ(compact(to_json_value(account)),
            R"({"id":"DU123","account_code":"Paper","cash_type":null,"trade_asset_types":["STOCK"],)"
            R"("currency":"USD","paper":true})");

  PriceQuote quote{189.5, std::nullopt, std::numeric_limits<double>::infinity(), 1000, "AAPL", true};
  EXPECT_EQ(compact(to_json_value(quote)),
            R"({"bid":189.5,"ask":null,"last":null,"time":1000,"symbol":"AAPL","delayed":true})");

  ShortLocateRequest locate{"L1", "GME", "LOC1", "", ShortLocateQuote{"", 100, 0.05, 5.0}, 100,
                            ShortLocateStatus::Quoted};
  EXPECT_EQ(compact(to_json_value(locate)),
            R"({"id":"L1","symbol":"GME","destination":"LOC1","created_at":"",)"
            R"("quote":{"expires_at":"","quantity":100,"rate_per_share":0.05,"total_cost":5.0},)"
            R"("requested_quantity":100,"status":"Quoted"})");
}

TEST(RecordsToJson, DecodedRecordsWriteBackTheirOwnMembers) {
  // A record with a decoding form reads its own output back unchanged.
  Instrument instrument;
  instrument.id = "1001";
  instrument.symbol = "AAPL";
  instrument.precision = 2;
  instrument.priceIncrement = 0.01;
  instrument.open = false;
  instrument.additionalFields = std::map<std::string, std::string>{{"exchange", "NASDAQ"}};
  auto back = decode_instrument(to_json_value(instrument));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, instrument);

  AccountMetrics metrics;
  metrics.equity = 100000;
  metrics.openPl = -12.5;
  auto metrics_back = decode_account_metrics(to_json_value(metrics));
  ASSERT_TRUE(metrics_back);
  EXPECT_EQ(*metrics_back, metrics);
  EXPECT_EQ(to_json_value(metrics).as_object().size(), 12u);
}

}  // namespace
}  // namespace vellix_core::types
