// place with every order type and a bracket: the refusals of the typed arguments (usage errors
// before anything is read or sent), the ticket shown field by field, and the same ticket
// handed to the broker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.hpp"
#include "platform/json.hpp"
#include "unit/cli/order_run.hpp"

namespace vellix_cli {
namespace {

using fake::FakeScript;
namespace types = vellix_core::types;

std::variant<Cli, ExitStatus> parse(std::vector<std::string> args, std::string& err_text) {
  args.insert(args.begin(), "vellix-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  StringOutput out;
  StringOutput err;
  auto parsed = parse_command_line(static_cast<int>(argv.size()), argv.data(), "1", out, err);
  err_text = err.text();
  return parsed;
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += a + " ";
  return text;
}

TEST(PlaceTicketArgs, RefusalsAreUsageErrorsNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"place", "AAPL", "SELL", "100", "--type", "STOP", "--price", "170"},
       "--price does not apply to a STOP order: its trigger is --stop-price"},
      {{"place", "AAPL", "SELL", "100", "--type", "trail", "--price", "170", "--trail", "2"},
       "--price does not apply to a TRAIL order: its initial stop is --stop-price"},
      {{"place", "AAPL", "SELL", "100", "--type", "TRAIL_LIMIT", "--price", "1"},
       "--price does not apply to a TRAIL_LIMIT order: its initial stop is --stop-price, its limit --limit-offset"},
      {{"place", "AAPL", "SELL", "100", "--type", "STOP"}, "A STOP order needs a stop price (--stop-price)"},
      {{"place", "AAPL", "SELL", "1", "--type", "STOP_LIMIT", "--price", "9"},
       "A STOP_LIMIT order needs a stop price (--stop-price)"},
      {{"place", "AAPL", "SELL", "1", "--price", "9", "--stop-price", "8"},
       "A LIMIT order carries no stop price (--stop-price)"},
      {{"place", "AAPL", "SELL", "1", "--type", "TRAIL"},
       "A TRAIL order needs a trailing amount or a trailing percent (--trail or --trail-percent)"},
      {{"place", "AAPL", "SELL", "1", "--type", "TRAIL", "--trail", "1", "--trail-percent", "2"},
       "--trail excludes --trail-percent"},
      {{"place", "AAPL", "SELL", "1", "--type", "TRAIL", "--trail-percent", "100"},
       "The trailing percent must be below 100, not 100 (--trail-percent)"},
      {{"place", "AAPL", "SELL", "1", "--type", "TRAIL_LIMIT", "--trail", "1"},
       "A TRAIL_LIMIT order needs a limit offset (--limit-offset)"},
      {{"place", "AAPL", "SELL", "1", "--price", "5", "--limit-offset", "1"},
       "A LIMIT order carries no limit offset (--limit-offset)"},
      {{"place", "AAPL", "BUY", "1", "--type", "STOP", "--stop-price", "0"},
       "--stop-price must be a finite number above zero, got '0'"},
      {{"place", "AAPL", "BUY", "1", "--type", "Bogus"},
       "--type must be MARKET, LIMIT, STOP, STOP_LIMIT, TRAIL or TRAIL_LIMIT, got 'Bogus'"},
      {{"place", "AAPL", "BUY", "1", "--price", "5", "--tif", "gtx"}, "--tif must be DAY, GTC, IOC or FOK, got 'gtx'"},
      {{"place", "AAPL", "BUY", "1", "--price", "5", "--tif", "GTX"},
       "--tif must be DAY, GTC, IOC or FOK, got 'GTX'"},
      {{"place", "AAPL", "BUY", "1", "--price", "5", "--tif", "gtd"},
       "GTD needs an expiry date, which vellix does not send: use DAY or GTC (--tif)"},
      {{"place", "AA PL", "BUY", "1", "--price", "5"},
       "The symbol holds a space or a control character (SYMBOL)"},
      {{"place", "AAPL", "BUY", "1", "--price", "100", "--take-profit", "90"},
       "The take profit 90 of a BUY at 100 is on the losing side (--take-profit)"},
      {{"place", "AAPL", "SELL", "1", "--price", "100", "--stop-loss", "95"},
       "The stop loss 95 of a SELL at 100 is on the winning side (--stop-loss)"},
      {{"place", "AAPL", "BUY", "1", "--type", "MARKET", "--take-profit", "90", "--stop-loss", "95"},
       "The stop loss 95 of a BUY must be below its take profit 90 (--stop-loss)"},
      {{"place", "AAPL", "BUY", "1", "--type", "TRAIL", "--trail", "1", "--stop-loss", "95"},
       "A trailing order cannot carry a take profit or a stop loss (--take-profit)"},
      {{"place", "AAPL", "BUY", "1", "--price", "100", "--stop-loss", "95", "--exit-tif", "IOC"},
       "--exit-tif must be DAY or GTC, got 'IOC'"},
      {{"place", "AAPL", "BUY", "1", "--price", "100", "--exit-tif", "GTC"},
       "--exit-tif applies only to a bracket's exits (--take-profit, --stop-loss)"},
      // Order ids are digits on both brokers: refused before anything connects.
      {{"cancel", "DU1234567", "abc"}, "ORDER_CHAIN_ID must be an order id in decimal digits, got 'abc'"},
      {{"cancel", "DU1234567", "+42"}, "ORDER_CHAIN_ID must be an order id in decimal digits, got '+42'"},
      {{"cancel", "DU1234567", "99999999999999999999"},
       "ORDER_CHAIN_ID must be an order id in decimal digits, got '99999999999999999999'"},
      {{"modify", "DU1234567", "1x", "--price", "5"},
       "ORDER_CHAIN_ID must be an order id in decimal digits, got '1x'"},
      {{"modify", "DU1234567", "12"},
       "modify needs at least one of --price, --stop-price, --trail, --trail-percent, --quantity"},
      {{"modify", "DU1234567", "12", "--quantity", "0"}, "--quantity must be a finite number above zero, got '0'"},
      {{"modify", "DU1234567", "12", "--trail", "1", "--trail-percent", "1"}, "--trail excludes --trail-percent"},
      {{"protect", "AAPL", "AAPL"},
       "protect needs at least one of --stop-loss, --take-profit, --remove-stop-loss, --remove-take-profit"},
      {{"protect", "AAPL", "AAPL", "--stop-loss", "170", "--remove-stop-loss"},
       "--stop-loss and --remove-stop-loss cannot both be given"},
      {{"protect", "AAPL", "AAPL", "--take-profit", "nan"}, "--take-profit must be a finite number above zero, got 'nan'"},
      {{"cancel-all", "AAPL", "MSFT"}, "The following argument was not expected: MSFT"},
      {{"orders", "--wide", "x"}, "The following argument was not expected: x"},
  };
  for (const auto& c : cases) {
    std::string err;
    auto parsed = parse(c.args, err);
    ASSERT_TRUE(std::holds_alternative<ExitStatus>(parsed)) << joined(c.args);
    EXPECT_EQ(std::get<ExitStatus>(parsed), ExitStatus::usage) << joined(c.args);
    EXPECT_EQ(err, c.err + "\nRun with --help for more information.\n") << joined(c.args);
  }
}

TEST(PlaceTicketArgs, TheNewCommandsReachTheirRecords) {
  std::string err;
  auto parsed = parse({"modify", "DU1", "12", "--stop-price", "172.5", "--quantity", "50", "--yes"}, err);
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << err;
  const auto& modify = std::get<ModifyArgs>(std::get<Cli>(parsed).args);
  EXPECT_EQ(modify.account_id, "DU1");
  EXPECT_EQ(modify.order_chain_id, "12");
  EXPECT_EQ(modify.change, (types::OrderChange{std::nullopt, 172.5, std::nullopt, std::nullopt, 50.0}));

  parsed = parse({"protect", "AAPL", "AAPL", "--stop-loss", "170", "--remove-take-profit"}, err);
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << err;
  EXPECT_EQ(std::get<ProtectArgs>(std::get<Cli>(parsed).args).change,
            (types::ProtectionChange{170.0, std::nullopt, false, true}));

  parsed = parse({"cancel-all", "--json"}, err);
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << err;
  EXPECT_TRUE(std::get<Cli>(parsed).json);
  EXPECT_EQ(std::get<CancelAllArgs>(std::get<Cli>(parsed).args).symbol, std::nullopt);
  parsed = parse({"cancel-all", "AAPL"}, err);
  EXPECT_EQ(std::get<CancelAllArgs>(std::get<Cli>(parsed).args).symbol, "AAPL");

  parsed = parse({"orders", "--wide"}, err);
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << err;
  EXPECT_TRUE(std::get<Cli>(parsed).wide);
}

// The summary shown and the ticket sent, from the same typed words.
TEST(PlaceTicket, TheTicketShownIsTheTicketSent) {
  struct Case {
    std::vector<std::string> args;
    std::string summary;
    types::OrderTicket ticket;
  };
  types::OrderTicket stop;
  stop.symbol = "AAPL";
  stop.side = types::OrderSide::Sell;
  stop.type = types::OrderType::Stop;
  stop.quantity = 100;
  stop.stop_price = 170.0;
  types::OrderTicket trail;
  trail.symbol = "AAPL";
  trail.side = types::OrderSide::Sell;
  trail.type = types::OrderType::TrailLimit;
  trail.time_in_force = types::TimeInForce::Gtc;
  trail.quantity = 10;
  trail.stop_price = 168.0;
  trail.trail_percent = 1.5;
  trail.limit_offset = 0.25;
  types::OrderTicket bracket;
  bracket.symbol = "MSFT";
  bracket.quantity = 5;
  bracket.limit_price = 400.0;
  bracket.take_profit = 420.0;
  bracket.stop_loss = 390.5;
  bracket.exit_time_in_force = types::TimeInForce::Gtc;
  const std::string head = "Order to send:\n  Account:          ACC1\n";
  const std::vector<Case> cases = {
      {{"place", "AAPL", "sell", "100", "--type", "stop", "--stop-price", "170"},
       head + "  Symbol:           AAPL\n  Side:             SELL\n  Quantity:         100\n"
              "  Type:             STOP\n  Price:            none\n  Stop price:       170\n"
              "  Time in force:    DAY\n",
       stop},
      {{"place", "AAPL", "SELL", "10", "--type", "TRAIL_LIMIT", "--trail-percent", "1.5", "--limit-offset",
        "0.25", "--stop-price", "168", "--tif", "GTC"},
       head + "  Symbol:           AAPL\n  Side:             SELL\n  Quantity:         10\n"
              "  Type:             TRAIL_LIMIT\n  Price:            none\n  Stop price:       168\n"
              "  Trailing percent: 1.5\n  Limit offset:     0.25\n  Time in force:    GTC\n",
       trail},
      {{"place", "MSFT", "BUY", "5", "--price", "400", "--take-profit", "420", "--stop-loss", "390.5",
        "--exit-tif", "gtc"},
       head + "  Symbol:           MSFT\n  Side:             BUY\n  Quantity:         5\n"
              "  Type:             LIMIT\n  Price:            400\n  Time in force:    DAY\n"
              "  Take profit:      420\n  Stop loss:        390.5\n  Exit time in force: GTC\n",
       bracket},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--yes");
    std::string err;
    auto parsed = parse(args, err);
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << joined(c.args) << err;
    auto script = std::make_shared<FakeScript>();
    auto r = fake::run_cli(std::get<Cli>(parsed), std::nullopt, script, fake::fake_session(script));
    EXPECT_EQ(r.status, ExitStatus::success) << joined(c.args) << r.err;
    EXPECT_EQ(r.err, c.summary) << joined(c.args);
    ASSERT_EQ(script->tickets.size(), 1u) << joined(c.args);
    EXPECT_EQ(script->tickets[0], c.ticket) << joined(c.args);
    EXPECT_EQ(r.out, "Order 1001 submitted\n");
  }
}

TEST(PlaceTicket, AnswersInJson) {
  struct Case {
    std::string broker;
    bool plain;  // a LIMIT through place_order, else a bracket through place_ticket
    vellix_core::broker::OrderAnswer answer;
    std::string place_order_answer;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"ibkr", true, {}, "Order 1001 submitted",
       R"({"answer": {"orderId": "1001", "text": "Order 1001 submitted"}})"},
      // Only IBKR's fixed text is read for its id; another broker's text stays text.
      {"dxtrade", true, {}, "Order 1001 submitted", R"({"answer": "Order 1001 submitted"})"},
      {"ibkr", false, {{"1001", "1002", "1003"}, "Bracket 1001 submitted", std::nullopt}, "",
       R"({"answer": {"orderId": "1001", "orderIds": ["1001", "1002", "1003"], "text": "Bracket 1001 submitted"}})"},
      {"dxtrade", false, {{"77"}, "Order 77 placed", std::string(R"({"orderId":77})")}, "",
       R"({"answer": {"orderId": 77}, "text": "Order 77 placed"})"},
  };
  for (const auto& c : cases) {
    auto script = std::make_shared<FakeScript>();
    script->broker_name = c.broker;
    script->answer = c.place_order_answer;
    script->order_answer = c.answer;
    PlaceArgs args;
    args.symbol = "AAPL";
    args.side = "BUY";
    args.quantity = 1;
    args.price = 100;
    if (!c.plain) args.stop_loss = 90;
    auto r = fake::run_cli(fake::cli_of(Command::place, args, true, true), std::nullopt, script,
                           fake::fake_session(script));
    EXPECT_EQ(r.status, ExitStatus::success) << r.err;
    EXPECT_EQ(*vellix_core::platform::read_json(r.out), *vellix_core::platform::read_json(c.out))
        << c.broker << c.plain << r.out;
    EXPECT_TRUE(r.calls.back().starts_with(c.plain ? "place_order" : "place_ticket")) << r.calls.back();
  }
}

}  // namespace
}  // namespace vellix_cli
