// The orders tws-sim works against its quote script, driven through a session without a
// socket: stops and trailing stops triggered by a scripted price path, brackets held until
// transmitted, a filled child cancelling its sibling, OCA groups on a partial fill, and
// changes to working orders accepted and refused (a trail measured anew, a quantity below
// the filled part).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/sim/tws/session_harness.hpp"

namespace tws_sim {
namespace {

using test::Fields;
using test::ids;
using test::SessionHarness;
using namespace std::chrono_literals;

constexpr auto kStep = 100ms;

// A PLACE_ORDER at 176 with the fields these tests set, each at its place in the layout.
struct OrderMsg {
  std::string id = "1001", symbol = "AAPL", action = "SELL", quantity = "100", type = "LMT";
  std::string lmt, aux, tif = "DAY", oca_group, transmit = "1", parent_id, oca_type, trail_stop, trail_pct, offset;

  Fields fields() const {
    Fields f(114);
    f[0] = id;
    f[2] = symbol;
    f[3] = "STK";
    f[8] = "SMART";
    f[10] = "USD";
    f[15] = action;
    f[16] = quantity;
    f[17] = type;
    f[18] = lmt;
    f[19] = aux;
    f[20] = tif;
    f[21] = oca_group;
    f[22] = "DU1234567";
    f[26] = transmit;
    f[27] = parent_id;
    f[46] = oca_type;
    f[68] = trail_stop;
    f[69] = trail_pct;
    f[92] = offset;
    f.insert(f.begin(), "3");
    return f;
  }
};

std::string scenario_with_path(const std::vector<double>& path) {
  std::string prices;
  for (double p : path) prices += (prices.empty() ? "" : ",") + number_text(p);
  return R"({"marketData": {"tickIntervalMs": 100, "paths": {"AAPL": [)" + prices + "]}}}";
}

// ORDER_STATUS messages: id, status, filled, remaining, average price, parent id.
struct Status {
  std::string id, status, filled, remaining, average, parent;
  bool operator==(const Status&) const = default;
};
std::vector<Status> statuses(const std::vector<Fields>& messages) {
  std::vector<Status> out;
  for (const auto& m : messages) {
    if (m.size() > 7 && m[0] == "3") out.push_back({m[1], m[2], m[3], m[4], m[5], m[7]});
  }
  return out;
}
std::ostream& operator<<(std::ostream& os, const Status& s) {
  return os << s.id << " " << s.status << " " << s.filled << "/" << s.remaining << " @" << s.average << " parent "
            << s.parent;
}

// The OPEN_ORDER of `id` among the messages, if any: quantity, limit and aux price.
std::optional<Fields> open_order_of(const std::vector<Fields>& messages, const std::string& id) {
  std::optional<Fields> last;
  for (const auto& m : messages) {
    if (m.size() > 17 && m[0] == "5" && m[1] == id) last = m;
  }
  return last;
}

struct Connected {
  SessionHarness h;
  explicit Connected(const std::string& overlay) : h(overlay) {
    h.open();
    h.connect();
  }
  // The messages of stepping the quotes to step k.
  std::vector<Fields> step_to(long long k) {
    h.session().tick(h.book().start() + kStep * k);
    return h.take();
  }
};

TEST(Orders, EachStopTypeTriggersOnTheScriptedQuotePath) {
  struct Case {
    const char* what;
    OrderMsg order;
    std::vector<double> path;  // last prices; bid a cent below, ask a cent above
    long long fill_step;       // -1: still working after the path
    std::string fill_price;
  };
  const auto order = [](std::string action, std::string type) {
    OrderMsg o;
    o.action = std::move(action);
    o.type = std::move(type);
    return o;
  };
  auto sell_stop = order("SELL", "STP");
  sell_stop.aux = "189";
  auto buy_stop = order("BUY", "STP");
  buy_stop.aux = "191";
  auto stop_limit = order("SELL", "STP LMT");
  stop_limit.aux = "189";
  stop_limit.lmt = "188.95";
  auto trail = order("SELL", "TRAIL");
  trail.aux = "1";
  auto trail_initial = order("SELL", "TRAIL");
  trail_initial.aux = "5";
  trail_initial.trail_stop = "189.5";
  auto trail_percent = order("BUY", "TRAIL");
  trail_percent.trail_pct = "1";
  auto trail_limit = order("SELL", "TRAIL LIMIT");
  trail_limit.aux = "1";
  trail_limit.offset = "0.05";
  auto plain_limit = order("SELL", "LMT");
  plain_limit.lmt = "189";
  const Case cases[] = {
      {"sell stop: the bid reaches it", sell_stop, {190, 189.5, 189, 188.5}, 2, "188.99"},
      {"buy stop: the ask reaches it", buy_stop, {190, 190.5, 191, 192}, 2, "191.01"},
      {"stop limit: triggered below its limit, rests until the bid comes back", stop_limit, {190, 188.5, 188.97}, 2,
       "188.96"},
      {"trailing amount: the stop rises with the bid (190.99), not from the start (188.99)", trail,
       {190, 192, 191.5, 190.9}, 3, "190.89"},
      {"trailStopPrice is the initial stop", trail_initial, {190, 189.4}, 1, "189.39"},
      // ask 190.01 sets the stop at 191.91; the ask falls to 188.01, the stop to 189.89
      {"trailing percent: a buy stop falls with the ask", trail_percent, {190, 188, 189.8, 189.9}, 3, "189.91"},
      {"trail limit: the limit is the stop less the offset (188.94)", trail_limit, {190, 188.5, 189}, 2, "188.99"},
      {"a plain limit rests whatever the market does", plain_limit, {190, 188, 191}, -1, ""},
  };
  for (const auto& c : cases) {
    Connected s(scenario_with_path(c.path));
    auto placed = statuses(s.h.send(c.order.fields()));
    ASSERT_FALSE(placed.empty()) << c.what;
    EXPECT_EQ(placed.back().status, "Submitted") << c.what;
    long long filled_at = -1;
    std::string price;
    for (long long k = 1; k <= static_cast<long long>(c.path.size()) + 1 && filled_at < 0; ++k) {
      for (const auto& st : statuses(s.step_to(k))) {
        if (st.status == "Filled") {
          filled_at = k;
          price = st.average;
          EXPECT_EQ(st.filled, "100") << c.what;
        }
      }
    }
    EXPECT_EQ(filled_at, c.fill_step) << c.what;
    EXPECT_EQ(price, c.fill_price) << c.what;
  }
}

TEST(Orders, IncompleteStopsAreRejected) {
  Connected s(scenario_with_path({190}));
  struct Case {
    const char* what;
    OrderMsg order;
  };
  OrderMsg stop;
  stop.type = "STP";
  OrderMsg stop_limit = stop;
  stop_limit.type = "STP LMT";
  stop_limit.aux = "189";
  OrderMsg trail_both = stop;
  trail_both.type = "TRAIL";
  trail_both.aux = "1";
  trail_both.trail_pct = "2";
  OrderMsg trail_limit = trail_both;
  trail_limit.type = "TRAIL LIMIT";
  trail_limit.trail_pct = "";
  const std::pair<OrderMsg, std::string> cases[] = {
      {stop, "Order rejected - reason:A STP order needs a stop price (auxPrice)."},
      {stop_limit, "Order rejected - reason:A STP LMT order needs a limit price."},
      {trail_both, "Order rejected - reason:A TRAIL order needs a trailing amount (auxPrice) or a trailing percent, not both."},
      {trail_limit, "Order rejected - reason:A TRAIL LIMIT order needs a limit offset (lmtPriceOffset) or a limit price."},
  };
  for (const auto& [order, text] : cases) {
    EXPECT_EQ(s.h.send(order.fields()), (std::vector<Fields>{{"4", "2", "1001", "201", text, ""}})) << text;
  }
  EXPECT_TRUE(s.h.book().open_orders_of(2001).empty());
}

TEST(Orders, BracketIsHeldUntilItsLastChildThenAFilledChildCancelsItsSibling) {
  Connected s(scenario_with_path({190, 190, 190.6}));
  s.h.send({"61", "1"});  // positions subscribed
  OrderMsg parent;
  parent.action = "BUY";
  parent.quantity = "10";
  parent.type = "MKT";
  parent.transmit = "0";
  OrderMsg take_profit;
  take_profit.id = "1002";
  take_profit.quantity = "10";
  take_profit.lmt = "190.5";
  take_profit.parent_id = "1001";
  take_profit.transmit = "0";
  OrderMsg stop_loss = take_profit;
  stop_loss.id = "1003";
  stop_loss.type = "STP";
  stop_loss.lmt = "";
  stop_loss.aux = "188";
  stop_loss.transmit = "1";

  EXPECT_EQ(statuses(s.h.send(parent.fields())),
            (std::vector<Status>{{"1001", "PreSubmitted", "0", "10", "0", "0"}}));
  EXPECT_EQ(statuses(s.step_to(1)), std::vector<Status>{});  // held: the MKT parent does not fill
  EXPECT_EQ(statuses(s.h.send(take_profit.fields())),
            (std::vector<Status>{{"1002", "PreSubmitted", "0", "10", "0", "1001"}}));
  OrderMsg orphan = stop_loss;
  orphan.id = "1009";
  orphan.parent_id = "999";
  EXPECT_EQ(s.h.send(orphan.fields()), (std::vector<Fields>{{"4", "2", "1009", "10006", "Missing parent order.", ""}}));

  const auto transmitted = s.h.send(stop_loss.fields());
  EXPECT_EQ(statuses(transmitted), (std::vector<Status>{{"1003", "PreSubmitted", "0", "10", "0", "1001"},
                                                        {"1001", "Submitted", "0", "10", "0", "0"},
                                                        {"1001", "Filled", "10", "0", "189.5", "0"},
                                                        {"1002", "Submitted", "0", "10", "0", "1001"},
                                                        {"1003", "Submitted", "0", "10", "0", "1001"}}));
  const auto transmitted_ids = ids(transmitted);
  EXPECT_EQ(std::count(transmitted_ids.begin(), transmitted_ids.end(), "61"), 1);  // 100 + 10 AAPL

  EXPECT_EQ(statuses(s.step_to(1)), std::vector<Status>{});
  const auto hit = s.step_to(2);  // bid 190.59 reaches the take profit
  EXPECT_EQ(statuses(hit), (std::vector<Status>{{"1002", "Filled", "10", "0", "190.59", "1001"},
                                                {"1003", "Cancelled", "0", "10", "0", "1001"}}));
  ASSERT_EQ(ids(hit).back(), "61");
  EXPECT_EQ(hit.back()[14], "100");
  EXPECT_TRUE(s.h.book().open_orders_of(2001).empty());

  // Cancelling a parent takes its waiting children with it, without a 202 of their own.
  OrderMsg resting;
  resting.id = "1010";
  resting.action = "BUY";
  resting.lmt = "150";
  OrderMsg child = stop_loss;
  child.id = "1011";
  child.parent_id = "1010";
  s.h.send(resting.fields());
  EXPECT_EQ(statuses(s.h.send(child.fields())), (std::vector<Status>{{"1011", "PreSubmitted", "0", "10", "0", "1010"}}));
  const auto cancelled = s.h.send({"4", "1", "1010", ""});
  EXPECT_EQ(ids(cancelled), (std::vector<std::string>{"3", "4", "3"}));
  EXPECT_EQ(statuses(cancelled)[1], (Status{"1011", "Cancelled", "0", "10", "0", "1010"}));
  EXPECT_TRUE(s.h.violations().empty());
}

TEST(Orders, OcaTypeOneCancelsOnAPartialFillTwoAndThreeReduce) {
  struct Case {
    std::string oca_type;
    Status sibling;
    std::string sibling_quantity;
  };
  const Case cases[] = {
      {"1", {"1002", "Cancelled", "0", "150", "0", "0"}, "150"},
      {"2", {"1002", "Submitted", "0", "50", "0", "0"}, "50"},
      {"3", {"1002", "Submitted", "0", "50", "0", "0"}, "50"},
  };
  for (const auto& c : cases) {
    Connected s(scenario_with_path({190, 190.6}));
    OrderMsg take_profit;
    take_profit.quantity = "150";
    take_profit.lmt = "190.5";
    take_profit.oca_group = "exit-AAPL";
    take_profit.oca_type = c.oca_type;
    OrderMsg stop = take_profit;
    stop.id = "1002";
    stop.type = "STP";
    stop.lmt = "";
    stop.aux = "185";
    s.h.send(take_profit.fields());
    s.h.send(stop.fields());
    const auto hit = s.step_to(1);  // the bid shows 100 of the 150
    const auto st = statuses(hit);
    ASSERT_EQ(st.size(), 2u) << "ocaType " << c.oca_type;
    EXPECT_EQ(st[0], (Status{"1001", "Submitted", "100", "50", "190.59", "0"})) << "ocaType " << c.oca_type;
    EXPECT_EQ(st[1], c.sibling) << "ocaType " << c.oca_type;
    const auto open = open_order_of(hit, "1002");
    ASSERT_TRUE(open);
    EXPECT_EQ((*open)[14], c.sibling_quantity);
  }
}

TEST(Orders, ChangesToWorkingOrdersAndTheirRefusals) {
  Connected s(scenario_with_path({190}));
  OrderMsg stop;
  stop.type = "STP";
  stop.aux = "185";
  stop.tif = "GTC";
  s.h.send(stop.fields());

  // Quantity and tif change; the open order carries the new values.
  OrderMsg resized = stop;
  resized.quantity = "80";
  resized.tif = "DAY";
  const auto changed = s.h.send(resized.fields());
  ASSERT_EQ(ids(changed), (std::vector<std::string>{"5", "3"}));
  EXPECT_EQ(changed[0][14], "80");
  EXPECT_EQ(changed[0][18], "DAY");
  EXPECT_EQ(statuses(changed)[0], (Status{"1001", "Submitted", "0", "80", "0", "0"}));

  // Changes TWS refuses leave the order as it was.
  OrderMsg other_symbol = resized;
  other_symbol.symbol = "MSFT";
  OrderMsg other_side = resized;
  other_side.action = "BUY";
  OrderMsg no_stop = resized;
  no_stop.aux = "";
  const std::pair<OrderMsg, Fields> refused[] = {
      {other_symbol, {"4", "2", "1001", "105", "Order being modified does not match original order.", ""}},
      {other_side, {"4", "2", "1001", "105", "Order being modified does not match original order.", ""}},
      {no_stop, {"4", "2", "1001", "201", "Order rejected - reason:A STP order needs a stop price (auxPrice).", ""}},
  };
  for (const auto& [order, answer] : refused) EXPECT_EQ(s.h.send(order.fields()), std::vector<Fields>{answer});
  ASSERT_EQ(s.h.book().open_orders_of(2001).size(), 1u);
  EXPECT_EQ(s.h.book().open_orders_of(2001)[0].aux_price, 185.0);

  // A stop moved through the market triggers at once; then the order is filled for good.
  OrderMsg through = resized;
  through.aux = "190.5";
  EXPECT_EQ(statuses(s.h.send(through.fields())).back(), (Status{"1001", "Filled", "80", "0", "189.99", "0"}));
  EXPECT_EQ(s.h.send(through.fields()), (std::vector<Fields>{{"4", "2", "1001", "104", "Can't modify a filled order.", ""}}));

  // A child whose parent filled: still naming the parent, 135; with parent id 0, changed.
  OrderMsg parent;
  parent.id = "1002";
  parent.action = "BUY";
  parent.type = "MKT";
  parent.transmit = "0";
  OrderMsg child = stop;
  child.id = "1003";
  child.parent_id = "1002";
  s.h.send(parent.fields());
  s.h.send(child.fields());
  child.aux = "186";
  EXPECT_EQ(s.h.send(child.fields()), (std::vector<Fields>{{"4", "2", "1003", "135", "Can't find order with id = 1002", ""}}));
  child.parent_id = "0";
  const auto detached = s.h.send(child.fields());
  EXPECT_EQ(statuses(detached), (std::vector<Status>{{"1003", "Submitted", "0", "100", "0", "0"}}));
  EXPECT_EQ(detached[0][17], "186");

  // Another client's order is not this client's to cancel.
  s.h.open();
  s.h.connect("v100..176", "2002", 1);
  EXPECT_EQ(s.h.send({"4", "1", "1003", ""}, 1),
            (std::vector<Fields>{{"4", "2", "1003", "10147", "OrderId 1003 that needs to be cancelled is not found.", ""}}));
  EXPECT_TRUE(s.h.violations().empty());
}

TEST(Orders, AChangedTrailIsMeasuredFromTheBestPriceAtOnce) {
  // A sell trailing by 1: the bid's best so far is 194.99, so the stop stands at 193.99 with
  // the bid back at 194.59.
  struct Case {
    const char* what;
    std::string aux, percent;
    std::string stop;    // where it stands after the change
    bool filled;         // at the bid, 194.59, at once
  };
  const Case cases[] = {
      {"a tighter amount pulls the stop in through the bid", "0.3", "", "194.69", true},
      {"a wider amount lets it out", "2", "", "192.99", false},
      {"a percent in place of the amount", "", "0.1", "194.8", true},
      {"the same amount leaves it", "1", "", "193.99", false},
  };
  for (const auto& c : cases) {
    Connected s(scenario_with_path({190, 195, 194.6}));
    OrderMsg trail;
    trail.type = "TRAIL";
    trail.aux = "1";
    s.h.send(trail.fields());
    s.step_to(2);
    ASSERT_EQ(s.h.book().open_orders_of(2001).at(0).trail_stop_price, 193.99) << c.what;
    trail.aux = c.aux;
    trail.trail_pct = c.percent;
    const auto changed = statuses(s.h.send(trail.fields()));
    ASSERT_FALSE(changed.empty()) << c.what;
    EXPECT_EQ(changed.back().status == "Filled", c.filled) << c.what;
    if (c.filled) {
      EXPECT_EQ(changed.back().average, "194.59") << c.what;
    } else {
      EXPECT_EQ(number_text(*s.h.book().open_orders_of(2001).at(0).trail_stop_price), c.stop) << c.what;
    }
  }
}

TEST(Orders, AQuantityBelowTheFilledPartIsRefused) {
  Connected s(scenario_with_path({190, 189}));
  OrderMsg stop;
  stop.type = "STP";
  stop.aux = "189.5";
  stop.quantity = "250";
  s.h.send(stop.fields());
  EXPECT_EQ(statuses(s.step_to(1)).back(), (Status{"1001", "Submitted", "100", "150", "188.99", "0"}));

  stop.quantity = "80";
  EXPECT_EQ(s.h.send(stop.fields()),
            (std::vector<Fields>{{"4", "2", "1001", "134",
                                  "Modify order failed. The quantity 80 is below the 100 already filled.", ""}}));
  // Down to exactly what filled: nothing is left to work.
  stop.quantity = "100";
  EXPECT_EQ(statuses(s.h.send(stop.fields())), (std::vector<Status>{{"1001", "Filled", "100", "0", "188.99", "0"}}));
  EXPECT_TRUE(s.h.violations().empty());
}

}  // namespace
}  // namespace tws_sim
