// TWS messages as a server sends them, field by field, for tests, benchmarks and fuzz seeds.
// Written out from the published message layouts, independently of the client's decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tws_corpus {

using Fields = std::vector<std::string>;

inline const std::string kUnsetDouble = "1.7976931348623157E308";
inline const std::string kUnsetInt = "2147483647";

// OPEN_ORDER for a 100-share AAPL limit buy at 150.25, good till 20240320 16:00:00, status
// Submitted; every part not used by a plain order (combo, scale, hedge, algo, conditions)
// empty. 127 fields after the id at 170 and above.
inline Fields open_order(int version, const std::string& order_id = "7") {
  Fields f = {"5", order_id, "265598", "AAPL", "STK", "", "0", "", "", "SMART", "USD", "AAPL", "NMS",
              "BUY", "100", "LMT", "150.25", "0", "DAY", "", "DU111", "", "0", "ref-1", "2001",
              "1234567890123", "0", "0", "0", "", "", "", "", "", "", "", "20240320 16:00:00", "",
              "", "", "0", "", "-1", "0", "", "", "", "", "", "", "0", "0", "0", "", "3", "0", "0",
              "", "0", "0",
              // volatility and delta-neutral
              "", "0", "", "", "0", "0",
              // trail, basis points, combo legs, scale
              "", "", "", "", "", "0", "0", "0", "", "", "",
              // hedge, opt-out, clearing, not held, delta-neutral contract, algo, solicited
              "", "0", "", "IB", "0", "0", "", "0",
              // what-if, status, margins, commissions, warning
              "0", "Submitted", "", "", "", "", "", "", "", "", "", kUnsetDouble, kUnsetDouble,
              kUnsetDouble, "", "",
              // randomize, conditions, adjusted order
              "0", "0", "0", "None", kUnsetDouble, "", "", "", "", "", "0",
              // soft dollar tier, cash qty, hedge price, OMS container, discretionary, price mgmt
              "", "", "", kUnsetDouble, "0", "0", "0", "0"};
  if (version >= 158) f.push_back(kUnsetInt);  // duration
  if (version >= 160) f.push_back(kUnsetInt);  // postToAts
  if (version >= 162) f.push_back("0");        // autoCancelParent
  if (version >= 170) {
    for (const auto& v : {kUnsetInt, kUnsetInt, kUnsetDouble, std::string(), std::string()}) f.push_back(v);
  }
  return f;
}

// The same message for a TRAIL LIMIT sell of 100 placed by TWS itself (client 0): trailing 2
// with a 0.1 limit offset, the stop now at 168 (first placed at 165), in the reducing OCA group
// "g1" and a child of order 6. The STP and percent forms set the same fields.
inline Fields open_order_trailing(int version, const std::string& order_id = "7") {
  Fields f = open_order(version, order_id);
  f[13] = "SELL";
  f[15] = "TRAIL LIMIT";
  f[16] = kUnsetDouble;  // lmtPrice
  f[17] = "2";           // auxPrice: the trailing amount
  f[19] = "g1";          // ocaGroup
  f[24] = "0";           // clientId
  f[54] = "2";           // ocaType
  f[58] = "6";           // parentId
  f[66] = "165";         // trailStopPrice as placed
  f[67] = kUnsetDouble;  // trailingPercent
  std::size_t adjusted = 0;
  while (f[adjusted] != "None") ++adjusted;  // adjustedOrderType
  f[adjusted + 2] = "168";  // trailStopPrice as TWS now holds it
  f[adjusted + 3] = "0.1";  // lmtPriceOffset
  return f;
}

inline Fields order_status(const std::string& order_id = "7", const std::string& status = "Submitted") {
  return {"3", order_id, status, "0", "100", "0", "1234567890123", "0", "0", "2001", "", "0"};
}

inline Fields position(const std::string& account = "DU111", const std::string& symbol = "AAPL",
                       const std::string& quantity = "100") {
  return {"61", "3", account, "265598", symbol, "STK", "", "0", "", "", "NASDAQ", "USD", symbol, "NMS",
          quantity, "145.5"};
}

inline Fields account_summary(const std::string& req_id, const std::string& tag = "NetLiquidation",
                              const std::string& value = "100000.50") {
  return {"63", "1", req_id, "DU111", tag, value, "USD"};
}

// CONTRACT_DATA for AAPL; its layout changes at 163 and 164.
inline Fields contract_data(int version, const std::string& req_id) {
  Fields f = {"10"};
  if (version < 164) f.push_back("8");
  for (const auto& v : {req_id, std::string("AAPL"), std::string("STK"), std::string(""), std::string("0"),
                        std::string(""), std::string("SMART"), std::string("USD"), std::string("AAPL"),
                        std::string("NMS"), std::string("NMS"), std::string("265598"), std::string("0.01")}) {
    f.push_back(v);
  }
  if (version < 164) f.push_back("1");  // mdSizeMultiplier
  for (const auto& v :
       {"", "ACTIVETIM,AD,ALERT,LMT,MKT", "SMART,NASDAQ,NYSE", "1", "0", "APPLE INC", "NASDAQ", "",
        "Technology", "Computers", "Computers", "US/Eastern",
        "20240315:0400-20240315:2000;20240316:CLOSED", "20240315:0930-20240315:1600;", "", "", "1",
        "ISIN", "US0378331005", "1", "", "", "26,26", "", "COMMON"}) {
    f.emplace_back(v);
  }
  if (version == 163) f.push_back("0.0001");
  if (version >= 164) {
    for (const auto* v : {"0.0001", "0.0001", "100"}) f.emplace_back(v);
  }
  return f;
}

// Market data as TWS sends it today (message version 6 for the ticks).
inline Fields tick_price(const std::string& req_id, const std::string& tick_type, const std::string& price,
                         const std::string& size = "100", const std::string& attributes = "0") {
  return {"1", "6", req_id, tick_type, price, size, attributes};
}
inline Fields tick_size(const std::string& req_id, const std::string& tick_type, const std::string& size) {
  return {"2", "6", req_id, tick_type, size};
}
inline Fields tick_string(const std::string& req_id, const std::string& tick_type, const std::string& value) {
  return {"46", "6", req_id, tick_type, value};
}
inline Fields market_data_type(const std::string& req_id, const std::string& type) {
  return {"58", "1", req_id, type};
}
inline Fields tick_req_params(const std::string& req_id) { return {"81", req_id, "0.01", "9c0001", "3"}; }

inline std::string frame(const Fields& fields) {
  std::string payload;
  for (const auto& f : fields) {
    payload += f;
    payload.push_back('\0');
  }
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + payload;
}

}  // namespace tws_corpus
