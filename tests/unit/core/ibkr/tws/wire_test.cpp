// Framing, typed field reads and request encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/tws/field_reader.hpp"
#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/requests.hpp"

namespace tws = vellix_core::ibkr::tws;

namespace {

std::vector<std::string> fields_of(const std::string& frame) {
  EXPECT_GE(frame.size(), 4u);
  const auto* p = reinterpret_cast<const unsigned char*>(frame.data());
  const std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  EXPECT_EQ(n, frame.size() - 4);
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 4; i < frame.size(); ++i) {
    if (frame[i] == '\0') {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(frame[i]);
    }
  }
  EXPECT_TRUE(current.empty()) << "last field not NUL-terminated";
  return out;
}

}  // namespace

TEST(TwsFraming, CutsWholeMessagesAndRefusesLengthsOverTheCap) {
  tws::FrameBuffer buffer;
  std::string bytes;
  tws::append_frame(bytes, std::string_view("9\0" "1\0" "5\0", 6));
  tws::append_frame(bytes, std::string_view("17\0", 3));
  // Delivered one byte at a time: a message appears only once whole.
  std::vector<std::string> seen;
  for (char c : bytes) {
    *buffer.append_space(1) = c;
    buffer.commit(1);
    std::string_view payload;
    while (buffer.next(payload) == tws::FrameBuffer::Status::frame) seen.emplace_back(payload);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{std::string("9\0" "1\0" "5\0", 6), std::string("17\0", 3)}));

  tws::FrameBuffer huge;
  const char header[4] = {0x01, 0x00, 0x00, 0x01};  // 16 MiB + 1
  std::memcpy(huge.append_space(4), header, 4);
  huge.commit(4);
  std::string_view payload;
  EXPECT_EQ(huge.next(payload), tws::FrameBuffer::Status::too_long);
  EXPECT_EQ(huge.refused_length(), 16u * 1024 * 1024 + 1);

  std::vector<std::string_view> fields;
  EXPECT_TRUE(tws::split_fields(std::string_view("a\0\0b\0", 5), fields));
  EXPECT_EQ(fields, (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_FALSE(tws::split_fields(std::string_view("a\0b", 3), fields));
  EXPECT_FALSE(tws::split_fields("", fields));
}

TEST(TwsFieldReader, TypedReadsAndSentinels) {
  const std::vector<std::string_view> f = {
      "", "2147483647", "1.7976931348623157E308", "9223372036854775807", "Infinity", "-Infinity",
      "1e3", "-0.5", "2147483648", "-9223372036854775808", "0", "1"};
  {
    tws::FieldReader r(f, "TEST");
    EXPECT_EQ(r.int32_or_unset("a"), std::nullopt);
    EXPECT_EQ(r.int32_or_unset("b"), std::nullopt);
    EXPECT_EQ(r.number_or_unset("c"), std::nullopt);
    EXPECT_EQ(r.number_or_unset("d"), std::nullopt);
    EXPECT_EQ(r.number("e"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.number("f"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.number("g"), 1000.0);
    EXPECT_EQ(r.decimal("h"), -0.5);
    EXPECT_EQ(r.int64("i"), 2147483648);
    EXPECT_EQ(r.decimal("j"), 0.0);
    EXPECT_FALSE(r.boolean("k"));
    EXPECT_TRUE(r.boolean("l"));
    EXPECT_TRUE(r.finish());
  }
  {
    tws::FieldReader r(f, "TEST");
    EXPECT_EQ(r.int32("a"), 0);
    EXPECT_EQ(r.number("b"), 0.0);  // a sentinel never shows as a value
    EXPECT_EQ(r.number("c"), 0.0);
    r.skip("d");
    r.skip("e");
    r.skip("f");
    r.skip("g");
    r.skip("h");
    EXPECT_EQ(r.int32("i"), 0);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "malformed TEST message: field 9 (i): not a whole number: \"2147483648\"");
    // The failure sticks: later reads see nothing and change nothing.
    EXPECT_EQ(r.int32("j"), 0);
    EXPECT_FALSE(r.finish());
    EXPECT_EQ(r.error().text(), "malformed TEST message: field 9 (i): not a whole number: \"2147483648\"");
  }
}

TEST(TwsRequests, HandshakeAndSmallRequests) {
  EXPECT_EQ(tws::request::hello(), std::string("API\0\0\0\0\x09v157..176", 17));
  EXPECT_EQ(fields_of(tws::request::start_api(2001)), (std::vector<std::string>{"71", "2", "2001", ""}));
  EXPECT_EQ(fields_of(tws::request::managed_accounts()), (std::vector<std::string>{"17", "1"}));
  EXPECT_EQ(fields_of(tws::request::positions()), (std::vector<std::string>{"61", "1"}));
  EXPECT_EQ(fields_of(tws::request::cancel_positions()), (std::vector<std::string>{"64", "1"}));
  EXPECT_EQ(fields_of(tws::request::all_open_orders()), (std::vector<std::string>{"16", "1"}));
  EXPECT_EQ(fields_of(*tws::request::account_summary(5, "All", {"NetLiquidation", "$LEDGER:ALL"})),
            (std::vector<std::string>{"62", "1", "5", "All", "NetLiquidation,$LEDGER:ALL"}));
  EXPECT_EQ(fields_of(tws::request::cancel_account_summary(5)), (std::vector<std::string>{"63", "1", "5"}));
  EXPECT_EQ(fields_of(*tws::request::pnl(6, "DU111", "")), (std::vector<std::string>{"92", "6", "DU111", ""}));
  EXPECT_EQ(fields_of(tws::request::cancel_pnl(6)), (std::vector<std::string>{"93", "6"}));
  EXPECT_EQ(fields_of(*tws::request::matching_symbols(7, "AAP")), (std::vector<std::string>{"81", "7", "AAP"}));
  EXPECT_EQ(fields_of(*tws::request::cancel_order(8, "", 168)), (std::vector<std::string>{"4", "1", "8"}));
  EXPECT_EQ(fields_of(*tws::request::cancel_order(8, "20240315 10:00:00", 169)),
            (std::vector<std::string>{"4", "1", "8", "20240315 10:00:00"}));

  const auto aapl = tws::stock_contract("AAPL");
  const std::vector<std::string> details175 = {"9", "8", "9", "0", "AAPL", "STK", "", "0", "", "", "SMART", "",
                                               "USD", "", "", "0", "", ""};
  EXPECT_EQ(fields_of(*tws::request::contract_details(9, aapl, 175)), details175);
  auto details176 = details175;
  details176.push_back("");
  EXPECT_EQ(fields_of(*tws::request::contract_details(9, aapl, 176)), details176);

  const auto bad = tws::request::matching_symbols(7, std::string("AA\0P", 4));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "cannot send REQ_MATCHING_SYMBOLS: \"AA\\x00P\" holds a character TWS does not accept (printable ASCII "
            "only)");
  EXPECT_FALSE(tws::request::matching_symbols(7, "caf\xc3\xa9"));
}

TEST(TwsRequests, PlaceOrderCarriesTheDefaultOrderAtEachVersion) {
  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 100;
  order.order_type = "LMT";
  order.lmt_price = 150.25;
  order.tif = "DAY";
  order.account = "DU111";
  const auto aapl = tws::stock_contract("AAPL");

  const auto at176 = fields_of(*tws::request::place_order(42, aapl, order, 176));
  // Id through the contract, the order's own fields, and where the defaults begin.
  const std::vector<std::string> head = {"3", "42", "0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD",
                                         "", "", "", "", "BUY", "100", "LMT", "150.25", "", "DAY", "",
                                         "DU111", "", "0", "", "1", "0", "0", "0", "0", "0", "0", "0",
                                         "", "0", "", "", "", "", "", "", "", "0", "", "-1", "0"};
  ASSERT_GE(at176.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(at176.begin(), at176.begin() + head.size()), head);
  // The tail from the price-management flag: usePriceMgmtAlgo, duration, postToAts,
  // autoCancelParent, advancedErrorOverride, manualOrderTime; nothing for 170 with a LMT.
  const std::vector<std::string> tail176 = {"", "", "", "0", "", ""};
  EXPECT_EQ(std::vector<std::string>(at176.end() - 6, at176.end()), tail176);

  struct Case {
    int version;
    std::size_t extra;  // fields beyond those at 157
  };
  const auto base = fields_of(*tws::request::place_order(42, aapl, order, 157)).size();
  for (const auto& c : std::vector<Case>{{157, 0}, {158, 1}, {160, 2}, {162, 3}, {166, 4}, {169, 5}, {176, 5}}) {
    EXPECT_EQ(fields_of(*tws::request::place_order(42, aapl, order, c.version)).size(), base + c.extra)
        << c.version;
  }

  // PEG MID at 170 adds its two mid offsets; an IBKRATS route its minimum trade quantity.
  order.order_type = "PEG MID";
  EXPECT_EQ(fields_of(*tws::request::place_order(42, aapl, order, 170)).size(), base + 5 + 2);
  auto ats = aapl;
  ats.exchange = "IBKRATS";
  order.order_type = "LMT";
  EXPECT_EQ(fields_of(*tws::request::place_order(42, ats, order, 170)).size(), base + 5 + 1);
  order.account = "DU\xe9";
  EXPECT_FALSE(tws::request::place_order(42, aapl, order, 176));
}
