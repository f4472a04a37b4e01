// The report commands print exact layouts from the state snapshot, with fixed substitutes
// for every absent value.
#include "reports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellix_cli {
namespace {

using vellix_core::state::AppState;
using vellix_core::types::Account;
using vellix_core::types::AccountMetrics;
using vellix_core::types::Order;
using vellix_core::types::OrderLeg;
using vellix_core::types::Position;
using vellix_core::types::PositionKey;

// Runs one report function into a fresh StringOutput and returns the collected text. Each call
// starts from an empty buffer, so a test can change the state, render again and compare the second
// result without leftovers from the first.
template <typename Print>
std::string render(const AppState& state, Print print) {
  StringOutput out;
  print(state, out);
  return out.text();
}

// Optional arguments are stored as given, so std::nullopt leaves the field absent and the report
// has to use its substitute. An absent asset type list and an empty one are different inputs, and
// AccountsReport passes both. The currency is not set here, so a test that wants that line assigns
// it afterwards.
Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper,
                std::optional<std::vector<std::string>> asset_types = std::nullopt) {
  Account a;
  a.id = std::move(id);
  a.account_code = std::move(code);
  a.paper = paper;
  a.trade_asset_types = std::move(asset_types);
  return a;
}

// Without an account and without metrics, both blocks vanish along with their headings. The blank
// line before the counts stays, and the counts print as 0 instead of being left out.
TEST(StatusReport, EmptySnapshotPrintsHeaderAndZeroCounts) {
  EXPECT_EQ(render(AppState{}, print_status),
            "=== Account Status ===\n"
            "\n"
            "Positions: 0\n"
            "Orders:    0\n");
}

TEST(StatusReport, FullSnapshotPrintsAccountMetricsInFixedOrderAndCounts) {
  AppState state;
  state.current_account = account("1234", "ACC-1", true);
  state.current_account->currency = "USD";
  AccountMetrics m;
  m.initialMargin = 250.0;
  // The nearest double lies slightly further from zero than 12.345, so two decimals give -12.35.
  // The funds value below goes the other way for the same reason.
  m.openPl = -12.345;
  m.availableFunds = 9000.005;  // stored just below ...005: rounds down
  m.cashWithoutLoan = 8000.0;
  m.equity = 10250.5;
  m.netLiquidation = 1.0;  // not part of the report
  m.dayNetPl = 2.0;        // not part of the report
  state.metrics = m;
  // Just the sizes matter to this report, so default-constructed elements are enough to get the
  // counts 2 and 3.
  state.positions.resize(2);
  state.orders.resize(3);
  EXPECT_EQ(render(state, print_status),
            "=== Account Status ===\n"
            "Account:  1234 (ACC-1)\n"
            "Type:     Paper\n"
            "Currency: USD\n"
            "\n"
            "--- Metrics ---\n"
            "Equity:              10250.50\n"
            "Cash Balance:         8000.00\n"
            "Available Funds:      9000.00\n"
            "Open P&L:              -12.35\n"
            "Initial Margin:        250.00\n"
            "\n"
            "Positions: 2\n"
            "Orders:    3\n");
}

// An absent code prints as "?" and an absent paper flag prints as Live, the same as an explicit
// false. The currency is absent in these cases, and its line is dropped instead of getting a
// substitute.
TEST(StatusReport, AccountSubstitutes) {
  struct Case {
    std::optional<std::string> code;
    std::optional<bool> paper;
    std::string expected_lines;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "Account:  A1 (?)\nType:     Live\n"},
      {"C", false, "Account:  A1 (C)\nType:     Live\n"},
      {"C", true, "Account:  A1 (C)\nType:     Paper\n"},
  };
  for (const auto& c : cases) {
    AppState state;
    state.current_account = account("A1", c.code, c.paper);
    EXPECT_EQ(render(state, print_status),
              "=== Account Status ===\n" + c.expected_lines + "\nPositions: 0\nOrders:    0\n");
  }
}

// An absent metric loses its whole line and is not shown as zero. The heading depends on the
// metrics object being present, not on its contents, so the second half still expects "--- Metrics
// ---" with nothing under it.
TEST(StatusReport, OnlyPresentMetricsArePrinted) {
  AppState state;
  // The optional has to hold an object before a field is written through the arrow; doing that on
  // an empty optional is undefined behaviour.
  state.metrics = AccountMetrics{};
  state.metrics->openPl = -1234.5;
  EXPECT_EQ(render(state, print_status),
            "=== Account Status ===\n"
            "\n"
            "--- Metrics ---\n"
            "Open P&L:            -1234.50\n"
            "\n"
            "Positions: 0\n"
            "Orders:    0\n");

  state.metrics = AccountMetrics{};  // present but holding nothing
  EXPECT_EQ(render(state, print_status),
            "=== Account Status ===\n\n--- Metrics ---\n\nPositions: 0\nOrders:    0\n");
}

// 12345678901.25 takes 14 characters where the column has 12. The label still fills its 17, so the
// line grows to 31 characters and no digit is cut off. The search covers this one line, which
// keeps the test independent of the rest of the layout.
TEST(StatusReport, MetricWiderThanItsColumnIsPrintedWhole) {
  AppState state;
  state.metrics = AccountMetrics{};
  state.metrics->equity = 12345678901.25;
  EXPECT_NE(render(state, print_status).find("Equity:          12345678901.25\n"),
            std::string::npos);
}

// Takes the symbol and the key separately because the report falls back from one to the other.
// Absent numbers stay absent here, so the zeros seen in the output come from the report.
Position position(std::optional<std::string> symbol, std::optional<PositionKey> key,
                  std::optional<double> qty, std::optional<double> cost,
                  std::optional<double> cost_basis) {
  Position p;
  p.symbol = std::move(symbol);
  p.positionKey = std::move(key);
  p.quantity = qty;
  p.cost = cost;
  p.costBasis = cost_basis;
  return p;
}

TEST(PositionsReport, EmptyListPrintsOneLine) {
  EXPECT_EQ(render(AppState{}, print_positions), "No open positions.\n");
}

// The symbol is left-aligned in 10 characters, the quantity with one decimal ends 9 characters
// later, and the two amounts take 13 each. VERYLONGSYMBOL is 14 long, so the rest of its row moves
// 4 places to the right.
TEST(PositionsReport, RowsWithSubstitutesInListOrder) {
  AppState state;
  // The first member of the key is never a substitute: the row with "inst-2" and no code prints
  // "?". The quantity -5.25 is exact in binary, so it is a true tie and goes to the even tenth,
  // -5.2.
  state.positions = {
      position("AAPL", std::nullopt, 100.0, 15025.5, 150.255),  // 150.2549999...
      // No symbol: the position code stands in.
      position(std::nullopt, PositionKey{"inst-1", "POS-77"}, -5.25, -1000.0, 200.0),
      // Neither: "?", and absent numbers are zero.
      position(std::nullopt, PositionKey{"inst-2", std::nullopt}, std::nullopt, std::nullopt,
               std::nullopt),
      position(std::nullopt, std::nullopt, 1.0, 2.0, 3.0),
      // Longer than its column: printed whole, shifting the row. Rounding works on the
      // stored binary value: 1.05 is stored above, 2.675 below, 0.125 exactly (tie to even).
      position("VERYLONGSYMBOL", std::nullopt, 1.05, 0.125, 2.675),
  };
  EXPECT_EQ(render(state, print_positions),
            "Symbol          Qty         Cost   Cost Basis\n"
            "----------------------------------------------\n"
            "AAPL          100.0     15025.50       150.25\n"
            "POS-77         -5.2     -1000.00       200.00\n"
            "?               0.0         0.00         0.00\n"
            "?               1.0         2.00         3.00\n"
            "VERYLONGSYMBOL      1.1         0.12         2.67\n");
}

// The words take the place of digits in the same right-aligned columns, so the row keeps its
// normal length. The newline at the start of the searched text makes the match begin at the start
// of a row. Note the mixed spelling: NaN has capitals, inf does not.
TEST(PositionsReport, NonFiniteNumbersAreSpelledOut) {
  AppState state;
  state.positions = {position("X", std::nullopt, std::nan(""), INFINITY, -INFINITY)};
  EXPECT_NE(render(state, print_positions).find("\nX               NaN          inf         -inf\n"),
            std::string::npos);
}

// Both own figures are set to 999 as a marker. A 999 in the expected output means the report used
// the order's own quantity or limit price, and any other number came from a leg or from a later
// override in the test.
Order order(std::optional<std::string> instrument, std::optional<std::string> side,
            std::optional<std::string> type, std::optional<std::vector<OrderLeg>> legs,
            std::optional<std::string> status) {
  Order o;
  o.instrument = std::move(instrument);
  o.side = std::move(side);
  o.type = std::move(type);
  o.legs = std::move(legs);
  o.status = std::move(status);
  // With legs, the order's own figures are never shown: the first leg's are.
  o.quantity = 999.0;
  o.limitPrice = 999.0;
  return o;
}

// Either figure may be absent, which lets a test check that a leg without a number prints zero and
// does not fall back to the order's 999.
OrderLeg leg(std::optional<double> qty, std::optional<double> price) {
  OrderLeg l;
  l.quantity = qty;
  l.price = price;
  return l;
}

TEST(OrdersReport, EmptyListPrintsOneLine) {
  EXPECT_EQ(render(AppState{}, print_orders), "No pending orders.\n");
}

// AAPL shows 10.0, the first leg alone, not the sum of 17. MSFT and TSLA each lack one leg figure
// and print zero for it, while GOOG with an empty leg list and the order with no list at all both
// show 999. The price 99.999 rounds to 100.00. Overlong words push the row to the right, but one
// space still separates the columns.
TEST(OrdersReport, EveryOrderWithFirstLegFiguresAndSubstitutes) {
  AppState state;
  state.orders = {
      order("AAPL", "BUY", "LIMIT", std::vector{leg(10.0, 150.5), leg(7.0, 1.0)}, "WORKING"),
      // Finished orders are listed too.
      order("MSFT", "SELL", "MARKET", std::vector{leg(3.0, std::nullopt)}, "COMPLETED"),
      order("TSLA", "BUY", "STOP", std::vector{leg(std::nullopt, 99.999)}, "CANCELED"),
      order("GOOG", "BUY", "LIMIT", std::vector<OrderLeg>{}, "REJECTED"),
      order(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
      order("LONGINSTRUMENT", "SELL_SHORT", "STOP_LIMIT", std::vector{leg(1.0, 2.0)},
            "PARTIALLY_FILLED"),
  };
  EXPECT_EQ(render(state, print_orders),
            "Symbol       Side     Type      Qty      Price     Status\n"
            "----------------------------------------------------------\n"
            "AAPL          BUY    LIMIT     10.0     150.50    WORKING\n"
            "MSFT         SELL   MARKET      3.0       0.00  COMPLETED\n"
            "TSLA          BUY     STOP      0.0     100.00   CANCELED\n"
            "GOOG          BUY    LIMIT    999.0     999.00   REJECTED\n"
            "?               ?        ?    999.0     999.00          ?\n"
            "LONGINSTRUMENT SELL_SHORT STOP_LIMIT      1.0       2.00 PARTIALLY_FILLED\n");
}

// Orders without legs (every IBKR order) show their own quantity and limit price.
TEST(OrdersReport, OrdersWithoutLegsShowTheirOwnFigures) {
  AppState state;
  Order market = order("AAPL", "SELL", "MARKET", std::nullopt, "WORKING");
  // Replaces the 999 markers set by order(). Between them, market and empty cover both gaps: a
  // missing price prints 0.00 and a missing quantity prints 0.0, while the figure that is present
  // is kept.
  market.quantity = 25.0;
  market.limitPrice = std::nullopt;
  Order empty = order("IBM", "BUY", "LIMIT", std::vector<OrderLeg>{}, "PENDING");
  empty.quantity = std::nullopt;
  empty.limitPrice = 130.5;
  state.orders = {order("MSFT", "BUY", "LIMIT", std::nullopt, "WORKING"), market, empty};
  EXPECT_EQ(render(state, print_orders),
            "Symbol       Side     Type      Qty      Price     Status\n"
            "----------------------------------------------------------\n"
            "MSFT          BUY    LIMIT    999.0     999.00    WORKING\n"
            "AAPL         SELL   MARKET     25.0       0.00    WORKING\n"
            "IBM           BUY    LIMIT      0.0     130.50    PENDING\n");
}

// Unlike positions and orders, an empty account list has no sentence of its own; the heading
// stands alone.
TEST(AccountsReport, HeaderOnlyWithoutAccounts) {
  EXPECT_EQ(render(AppState{}, print_accounts), "=== Accounts ===\n");
}

// The space after Paper or Live is printed even when no asset types follow, so A2 and A3 end in a
// blank. Editors that strip trailing spaces would break these strings. An absent list and an empty
// list give the same line.
TEST(AccountsReport, LinesWithAssetTypesAndCurrentMarker) {
  AppState state;
  state.accounts = {
      account("A1", "CODE1", true, std::vector<std::string>{"STOCK", "OPTION"}),
      account("A2", std::nullopt, std::nullopt),
      account("A3", "CODE3", false, std::vector<std::string>{}),
      account("A4", "CODE4", false, std::vector<std::string>{"FOREX"}),
  };
  // Shared by two renders that must match exactly: one with no current account, and one whose
  // current account is not in the list.
  const std::string without_marker =
      "=== Accounts ===\n"
      "  A1 (CODE1) - Paper STOCK, OPTION\n"
      "  A2 (?) - Live \n"
      "  A3 (CODE3) - Live \n"
      "  A4 (CODE4) - Live FOREX\n";
  EXPECT_EQ(render(state, print_accounts), without_marker);

  // The current account is a copy of the list entry, so the report has to recognise it by its
  // contents, not by its address. A2 has no asset types, so its marker follows two spaces.
  state.current_account = state.accounts[1];
  EXPECT_EQ(render(state, print_accounts),
            "=== Accounts ===\n"
            "  A1 (CODE1) - Paper STOCK, OPTION\n"
            "  A2 (?) - Live  *\n"
            "  A3 (CODE3) - Live \n"
            "  A4 (CODE4) - Live FOREX\n");

  // A current account missing from the list marks nothing.
  state.current_account = account("A9", std::nullopt, std::nullopt);
  EXPECT_EQ(render(state, print_accounts), without_marker);
}

}  // namespace
}  // namespace vellix_cli
