// PLACE_ORDER read field by field at each version gate, and the violations a malformed one
// leaves in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "sim/tws/src/client_messages.hpp"

namespace tws_sim {
namespace {

using Fields = std::vector<std::string>;

// Field positions after the message id in a plain stock order at 176.
constexpr std::size_t kSymbol = 2, kSecType = 3, kAction = 15, kQuantity = 16, kOrderType = 17, kLimit = 18,
                      kTif = 20, kAccount = 22, kOutsideRth = 32, kHidden = 33, kFaProfile = 41,
                      kConditions = 89;

// A limit order as a client writes it at 176 (114 fields after the id); other versions drop
// the fields they do not have.
Fields plain_order(int version) {
  Fields f(114);
  f[0] = "1001";
  f[kSymbol] = "AAPL";
  f[kSecType] = "STK";
  f[8] = "SMART";
  f[10] = "USD";
  f[kAction] = "BUY";
  f[kQuantity] = "3";
  f[kOrderType] = "LMT";
  f[kLimit] = "100.25";
  f[kTif] = "DAY";
  f[kAccount] = "DU1234567";
  f[26] = "1";  // transmit
  // duration, post to ATS, auto-cancel parent, advanced error override, manual order time
  const int gates[] = {158, 160, 162, 166, 169};
  for (int i = 4; i >= 0; --i) {
    if (version < gates[i]) f.erase(f.begin() + 109 + i);
  }
  if (version >= 177) f.erase(f.begin() + kFaProfile);
  f.insert(f.begin(), "3");
  return f;
}

struct Read {
  PlaceOrderRequest request;
  std::vector<std::string> violations;
};

Read read(const Fields& message, int version) {
  FieldReader r("PLACE_ORDER", message);
  Read out{read_place_order(r, version), {}};
  r.finish();
  out.violations = r.violations();
  return out;
}

TEST(PlaceOrder, ReadsPlainOrdersAtEveryGate) {
  for (int version : {157, 163, 169, 176, 177, 178}) {
    Read got = read(plain_order(version), version);
    EXPECT_TRUE(got.violations.empty()) << version << ": " << (got.violations.empty() ? "" : got.violations[0]);
    EXPECT_EQ(got.request.order_id, 1001);
    EXPECT_EQ(got.request.symbol, "AAPL");
    EXPECT_EQ(got.request.action, "BUY");
    EXPECT_EQ(got.request.quantity, 3.0);
    EXPECT_EQ(got.request.order_type, "LMT");
    EXPECT_EQ(got.request.limit_price, 100.25);
    EXPECT_EQ(got.request.aux_price, std::nullopt);
    EXPECT_EQ(got.request.tif, "DAY");
    EXPECT_EQ(got.request.account, "DU1234567");
  }
}

TEST(PlaceOrder, OptionalPartsReadWhenPresent) {
  struct Case {
    const char* name;
    std::size_t at;  // position after the id where the extra fields go
    Fields insert;
    std::size_t set_at;
    std::string set;
    std::string violation;  // empty: none expected
  };
  const Case cases[] = {
      {"price condition", kConditions + 1, {"1", "a", "1", "150", "265598", "SMART", "0", "0", "0"}, kConditions, "1", ""},
      {"two conditions", kConditions + 1,
       {"3", "a", "1", "20240315 09:30:00", "5", "o", "STK", "SMART", "AAPL", "1", "0"}, kConditions, "2", ""},
      {"bad connector", kConditions + 1, {"4", "x", "1", "5000", "0", "0"}, kConditions, "1", "conjunctionConnection is not a/o"},
      {"unknown condition", kConditions + 1, {"9", "a", "0", "0"}, kConditions, "1", "unknown order condition type 9"},
      {"empty combo", kHidden + 1, {"0", "0", "0"}, kSecType, "BAG", ""},
  };
  for (const auto& c : cases) {
    Fields f = plain_order(176);
    f[1 + c.set_at] = c.set;
    f.insert(f.begin() + 1 + static_cast<long>(c.at), c.insert.begin(), c.insert.end());
    Read got = read(f, 176);
    if (c.violation.empty()) {
      EXPECT_TRUE(got.violations.empty()) << c.name << ": " << got.violations[0];
    } else {
      ASSERT_FALSE(got.violations.empty()) << c.name;
      EXPECT_NE(got.violations[0].find(c.violation), std::string::npos) << c.name << ": " << got.violations[0];
    }
  }
}

TEST(PlaceOrder, MalformedOrdersAreViolations) {
  struct Case {
    const char* name;
    int version;
    std::function<void(Fields&)> change;
    std::string violation;
  };
  const Case cases[] = {
      {"missing last field", 176, [](Fields& f) { f.pop_back(); }, "PLACE_ORDER: missing field manualOrderTime"},
      {"extra field", 176, [](Fields& f) { f.push_back("x"); }, "PLACE_ORDER: 1 extra field(s)"},
      {"176 layout at 177", 177, [](Fields& f) { f.insert(f.begin() + 1 + kFaProfile, ""); }, "extra field"},
      {"157 layout at 176", 176, [](Fields& f) { f.erase(f.end() - 5, f.end()); }, "missing field duration"},
      {"165 layout at 166", 166, [](Fields& f) { f.pop_back(); }, "missing field advancedErrorOverride"},
      {"quantity not a number", 176, [](Fields& f) { f[1 + kQuantity] = "3 shares"; }, "field totalQuantity is not a number: '3 shares'"},
      {"quantity empty", 176, [](Fields& f) { f[1 + kQuantity] = ""; }, "field totalQuantity is empty"},
      {"order id empty", 176, [](Fields& f) { f[1] = ""; }, "field orderId is empty"},
      {"flag not 0/1", 176, [](Fields& f) { f[1 + kOutsideRth] = "true"; }, "field outsideRth is not a boolean (0/1): 'true'"},
      {"limit price text", 176, [](Fields& f) { f[1 + kLimit] = "1,5"; }, "field lmtPrice is not a number"},
  };
  for (const auto& c : cases) {
    Fields f = plain_order(c.version);
    c.change(f);
    Read got = read(f, c.version);
    ASSERT_FALSE(got.violations.empty()) << c.name;
    EXPECT_NE(got.violations[0].find(c.violation), std::string::npos) << c.name << ": " << got.violations[0];
  }
}

TEST(ClientMessages, ShortLayoutsAndTheirVersionFields) {
  struct Case {
    const char* name;
    Fields message;
    std::function<void(FieldReader&)> read;
    std::string violation;  // empty: none
  };
  const Case cases[] = {
      {"start api 176", {"71", "2", "2001", ""}, [](FieldReader& r) { read_start_api(r, 176); }, ""},
      {"start api old version", {"71", "1", "2001", ""}, [](FieldReader& r) { read_start_api(r, 176); },
       "field version should be 2, got '1'"},
      {"start api without capabilities", {"71", "2", "2001"}, [](FieldReader& r) { read_start_api(r, 176); },
       "missing field optionalCapabilities"},
      {"cancel order 169", {"4", "1", "1001", ""}, [](FieldReader& r) { read_cancel_order(r, 169); }, ""},
      {"cancel order 168", {"4", "1", "1001"}, [](FieldReader& r) { read_cancel_order(r, 168); }, ""},
      {"cancel order 168 with time", {"4", "1", "1001", ""}, [](FieldReader& r) { read_cancel_order(r, 168); },
       "1 extra field(s)"},
      {"contract data 176", {"9", "8", "4", "0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", "", "0", "", "", ""},
       [](FieldReader& r) { read_req_contract_data(r, 176); }, ""},
      {"contract data 175 with issuer", {"9", "8", "4", "0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", "", "0", "", "", ""},
       [](FieldReader& r) { read_req_contract_data(r, 175); }, "1 extra field(s)"},
      {"pnl", {"92", "7", "DU1234567", ""}, [](FieldReader& r) { read_req_pnl(r); }, ""},
      {"pnl id not a number", {"92", "x7", "DU1234567", ""}, [](FieldReader& r) { read_req_pnl(r); },
       "field reqId is not an integer: 'x7'"},
      {"summary", {"62", "1", "9", "All", "NetLiquidation,$LEDGER:ALL"}, [](FieldReader& r) { read_req_account_summary(r); }, ""},
      {"positions version 2", {"61", "2"}, [](FieldReader& r) { read_version_only(r); }, "field version should be 1, got '2'"},
  };
  for (const auto& c : cases) {
    FieldReader r("MSG", c.message);
    c.read(r);
    r.finish();
    if (c.violation.empty()) {
      EXPECT_TRUE(r.violations().empty()) << c.name << ": " << r.violations()[0];
    } else {
      ASSERT_FALSE(r.violations().empty()) << c.name;
      EXPECT_NE(r.violations()[0].find(c.violation), std::string::npos) << c.name << ": " << r.violations()[0];
    }
  }
}

}  // namespace
}  // namespace tws_sim
