// The order line through the controller: typed and sent through the rails, a faulty line
// sending nothing, a recalled line asked about even with confirmations off, and a paste that
// types but never presses Enter.
#include "app/controller.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/screen_fixture.hpp"
#include "view/glyphs.hpp"
#include "view/grid.hpp"
#include "view/layout.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using std::chrono::milliseconds;

const Key kEnter = named_key(KeyCode::enter);

struct Desk {
  // Confirmations off: only what the order line itself asks is asked.
  Desk() : state("ibkr", paper_account(), {"AAPL", "MSFT"}, kStart),
           c(HotkeyTrader({}, RailSettings{false, {}, {}, false})) {
    state.apply(event::PriceUpdate{quote("AAPL", 181.00, 181.10, 181.05)}, kStart, kWall);
    c.start(state);
    key(character_key(U'a'));
  }
  std::vector<BrokerRequest> key(const Key& k, milliseconds after = milliseconds(0)) {
    return c.handle_key(k, state, kStart + after, kWall);
  }
  void type(std::string_view text) {
    for (const char ch : text) key(character_key(static_cast<char32_t>(ch)));
  }
  std::string last_log() const { return state.log_entries().back().text; }

  ScreenState state;
  Controller c;
};

TEST(OrderLineKeys, TypedLineGoesOutWholeAndIsKeptWithItsSymbol) {
  Desk desk;
  desk.key(character_key(U'o'));
  ASSERT_EQ(desk.c.mode(), Mode::order_line);
  // Letters that are keys elsewhere (q quits, a arms, j moves) are typed here.
  desk.type("buy 100 181.05 sl 180.50 tp 182.50 qaj");
  desk.key(named_key(KeyCode::backspace));
  desk.key(named_key(KeyCode::backspace));
  desk.key(named_key(KeyCode::backspace));
  EXPECT_FALSE(desk.c.quit_requested());
  EXPECT_EQ(desk.c.keyboard(desk.state).order_preview,
            "BUY 100 AAPL LIMIT 181.05 DAY sl 180.50 tp 182.50 on ACC-1; value 18105.00; "
            "risk 55.00 (equity unknown)");
  const auto sent = desk.key(kEnter, milliseconds(600));
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].outgoing.orders.size(), 1u);
  const auto& exact = sent[0].outgoing.orders[0].exact;
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->stop_loss, 180.50);
  EXPECT_EQ(exact->take_profit, 182.50);
  EXPECT_EQ(desk.c.mode(), Mode::normal);
  EXPECT_EQ(desk.c.order_line().history.back(), "buy 100 AAPL 181.05 sl 180.50 tp 182.50");
}

TEST(OrderLineKeys, FaultyLineSendsNothingAndStaysOpen) {
  Desk desk;
  desk.key(character_key(U'o'));
  desk.type("buy 100 AAPL 181.05 tp 180");
  EXPECT_TRUE(desk.key(kEnter).empty());
  EXPECT_EQ(desk.last_log(), "Not sent: The take profit 180 of a BUY at 181.05 is on the losing side");
  EXPECT_EQ(desk.c.mode(), Mode::order_line);
  EXPECT_TRUE(desk.c.order_line().history.empty());
  desk.key(named_key(KeyCode::escape));
  EXPECT_EQ(desk.c.mode(), Mode::normal);
}

TEST(OrderLineKeys, SafeSendsNothing) {
  Desk desk;
  desk.key(character_key(U'a'));  // back to SAFE
  desk.key(character_key(U'o'));
  desk.type("sell 5 mkt");
  EXPECT_TRUE(desk.key(kEnter, milliseconds(600)).empty());
  EXPECT_EQ(desk.last_log(), "SAFE, not sent: SELL 5 AAPL MARKET DAY on ACC-1");
}

TEST(OrderLineKeys, RecalledLineIsAskedAboutAndTradesItsOwnSymbol) {
  Desk desk;
  desk.key(character_key(U'o'));
  desk.type("buy 10 180");
  const auto first = desk.key(kEnter);
  ASSERT_EQ(first.size(), 1u);
  desk.c.on_sent(first[0].id);
  // Focus moves to MSFT; the recalled line still buys AAPL, and asks first.
  desk.key(named_key(KeyCode::down));
  ASSERT_EQ(desk.c.selection().focus, "MSFT");
  desk.key(character_key(U'o'));
  desk.key(named_key(KeyCode::up));
  EXPECT_EQ(desk.c.order_line().text, "buy 10 AAPL 180");
  EXPECT_TRUE(desk.key(kEnter, milliseconds(1000)).empty());
  EXPECT_EQ(desk.c.mode(), Mode::confirm);
  EXPECT_EQ(desk.last_log(), "Send BUY 10 AAPL LIMIT 180.00 DAY on ACC-1? y/n");
  const auto sent = desk.key(character_key(U'y'), milliseconds(1100));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].outgoing.orders[0].exact->symbol, "AAPL");
  // Down past the newest line is an empty line of one's own again.
  desk.key(character_key(U'o'));
  desk.key(named_key(KeyCode::up));
  desk.key(named_key(KeyCode::down));
  EXPECT_EQ(desk.c.order_line().text, "");
  EXPECT_FALSE(desk.c.order_line().recalled);
}

TEST(OrderLineKeys, PasteTypesButNeverPressesEnter) {
  Desk desk;
  desk.key(character_key(U'o'));
  EXPECT_TRUE(desk.c.handle_paste("buy 10 mkt\r\n", desk.state).empty());
  EXPECT_EQ(desk.c.mode(), Mode::order_line);
  EXPECT_EQ(desk.c.order_line().text, "buy 10 mkt ");
  EXPECT_EQ(desk.c.keyboard(desk.state).order_preview,
            "BUY 10 AAPL MARKET DAY on ACC-1; value 1811.00");
}

// The bottom rows of the screen as drawn: the preview over the line, over the key bar.
std::vector<std::string> bottom_rows(const Desk& desk, int rows) {
  ViewOptions options;
  options.utc_times = true;
  Grid grid(100, 24);
  draw_screen(build_view(desk.state, desk.c.keyboard(desk.state), options, kStart), grid, ascii_glyphs());
  std::vector<std::string> out;
  for (int y = grid.height() - rows; y < grid.height(); ++y) {
    std::string row = grid.row_text(y);
    row.erase(row.find_last_not_of(' ') + 1);
    out.push_back(row);
  }
  return out;
}

TEST(OrderLineKeys, PreviewIsDrawnAboveTheLine) {
  Desk desk;
  desk.key(character_key(U'o'));
  desk.type("sell 50 trail 1%");
  EXPECT_EQ(bottom_rows(desk, 3),
            (std::vector<std::string>{
                " SELL 50 AAPL TRAIL 1% DAY on ACC-1; value 9050.00; risk 90.50 (equity unknown)",
                " Order: sell 50 trail 1%_", " Enter Send  Up/Down Earlier lines  Esc Back"}));
  desk.type(" tp 200");
  EXPECT_EQ(bottom_rows(desk, 3)[0],
            " Not sendable: A trailing order cannot carry a take profit or a stop loss");
}

}  // namespace
}  // namespace vellix_tui
