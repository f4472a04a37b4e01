// The trading commands' arguments as typed: what is accepted, how it is read, and the exact
// usage error for what is refused. Nothing here connects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.hpp"
#include "trade_args.hpp"

namespace vellix_cli {
namespace {

// Holds either the parsed command line or the exit status of a refusal. When cli is set, status
// keeps its initial success and says nothing more, so tests look at cli first.
struct Parsed {
  std::optional<Cli> cli;
  ExitStatus status = ExitStatus::success;
  std::string out;
  std::string err;
};

// Puts a program name in front, as a real argv has, so tests list just what a user would type
// after it.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "vellix-cli");
  std::vector<const char*> argv;
  // The pointers lead into the strings held by args. The program name has to be inserted before
  // this loop, because a later change to the vector could move the strings and leave the pointers
  // dangling.
  for (const auto& a : args) argv.push_back(a.c_str());
  StringOutput out;
  StringOutput err;
  auto result = parse_command_line(static_cast<int>(argv.size()), argv.data(), "1.2.3", out, err);
  Parsed parsed;
  // The result is one of two alternatives. The command line is copied out because result ends with
  // this function.
  if (auto* cli = std::get_if<Cli>(&result)) {
    parsed.cli = *cli;
  } else {
    parsed.status = std::get<ExitStatus>(result);
  }
  parsed.out = out.text();
  parsed.err = err.text();
  return parsed;
}

// Brackets make empty arguments and stray blanks visible in a failure message: {"quotes", ""}
// becomes "[quotes][]".
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += "[" + a + "]";
  return text;
}

// Plain decimal and exponent forms are accepted, while signs, blanks, hexadecimal, commas and
// trailing letters are refused. Special values are refused in any of the listed spellings, and so
// is 1e400, which is too large for a double. A case without a value means that the text must be
// refused.
TEST(TradeArgs, PositiveNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {"10", 10.0},     {"2.5", 2.5},         {"0.001", 0.001},   {"1e3", 1000.0},
      {".5", 0.5},      {"0", std::nullopt},  {"0.0", std::nullopt}, {"-5", std::nullopt},
      {"-0", std::nullopt}, {"+5", std::nullopt}, {"nan", std::nullopt}, {"NaN", std::nullopt},
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"infinity", std::nullopt},
      {"1e400", std::nullopt}, {"ten", std::nullopt}, {"10abc", std::nullopt},
      {" 10", std::nullopt}, {"10 ", std::nullopt}, {"0x10", std::nullopt}, {"", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const auto& c : cases) {
    Checked<double> got = parse_positive_number("QUANTITY", c.text);
    if (c.value) {
      ASSERT_TRUE(got.has_value()) << c.text;
      // An exact comparison works here because the parser should reach the same double as the
      // compiler does for the literal.
      EXPECT_EQ(*got, *c.value) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      // The message quotes the text as typed, blanks included, so ' 10' shows the user why it was
      // refused.
      EXPECT_EQ(got.error().message,
                std::string("QUANTITY must be a finite number above zero, got '") + c.text + "'");
    }
  }
}

// Each text goes through both whole-number parsers, because they share a syntax but differ at the
// ends of the range. Zero is a valid number of seconds but not a valid count. Leading zeros do not
// mean octal: "007" is 7.
TEST(TradeArgs, WholeNumbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> count;    // above zero
    std::optional<std::int64_t> seconds;  // zero or more
  };
  // This is 9223372036854775807. One more no longer fits in 64 signed bits: as a count it is
  // refused, since a changed quantity would be wrong, but as a waiting time it becomes this
  // maximum.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {"100", 100, 100},
      {"007", 7, 7},
      {"0", std::nullopt, 0},
      {"9223372036854775807", max, max},
      // Too large to count, still a whole number of seconds: capped.
      {"9223372036854775808", std::nullopt, max},
      {"-1", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"ten", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Checked<std::int64_t> count = parse_positive_count("QUANTITY", c.text);
    if (c.count) {
      ASSERT_TRUE(count.has_value()) << c.text;
      EXPECT_EQ(*count, *c.count) << c.text;
    } else {
      ASSERT_FALSE(count.has_value()) << c.text;
      EXPECT_EQ(count.error().message,
                std::string("QUANTITY must be a whole number above zero, got '") + c.text + "'");
    }
    Checked<std::int64_t> seconds = parse_seconds("--seconds", c.text);
    if (c.seconds) {
      ASSERT_TRUE(seconds.has_value()) << c.text;
      EXPECT_EQ(*seconds, *c.seconds) << c.text;
    } else {
      ASSERT_FALSE(seconds.has_value()) << c.text;
      EXPECT_EQ(seconds.error().message,
                std::string("--seconds must be a whole number of 0 or more, got '") + c.text +
                    "'");
    }
  }
}

// The result is the upper-case form whatever the input's case, so later code can compare against
// two spellings. Nothing is trimmed or abbreviated: "BUY " with a blank and "B" are both refused.
TEST(TradeArgs, SideIsBuyOrSellInAnyCase) {
  for (const auto& [text, side] : std::vector<std::pair<std::string, std::string>>{
           {"BUY", "BUY"}, {"buy", "BUY"}, {"Sell", "SELL"}, {"SELL", "SELL"}}) {
    auto got = parse_side("SIDE", text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, side) << text;
  }
  for (const char* text : {"HOLD", "", "B", "BUY ", "SHORT", "sell!"}) {
    auto got = parse_side("SIDE", text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().message,
              std::string("SIDE must be BUY or SELL, got '") + text + "'");
  }
}

// Follows values from the typed words into the argument struct of each command. std::get throws
// when another command's struct is stored, so a wrong match between command and arguments fails
// the test at that line.
TEST(TradeCommandLine, ArgumentsReachTheCommandChecked) {
  Parsed p = parse({"-c", "/tmp/x.toml", "place", "AAPL", "sell", "2.5", "--price", "189.25"});
  ASSERT_TRUE(p.cli) << p.err;
  EXPECT_EQ(p.cli->config, "/tmp/x.toml");
  EXPECT_EQ(p.cli->command, Command::place);
  EXPECT_FALSE(p.cli->yes);
  // This refers into p, which is assigned again for the next command line. Do not read place after
  // that point; the same goes for market further down.
  const auto& place = std::get<PlaceArgs>(p.cli->args);
  EXPECT_EQ(place.symbol, "AAPL");
  EXPECT_EQ(place.side, "SELL");
  EXPECT_EQ(place.quantity, 2.5);
  // The type and the time in force were not typed, so LIMIT and DAY are the defaults. Options
  // without a default stay absent instead of becoming empty strings.
  EXPECT_EQ(place.order_type, "LIMIT");
  EXPECT_EQ(place.price, 189.25);
  EXPECT_EQ(place.time_in_force, "DAY");
  EXPECT_EQ(place.position_effect, std::nullopt);
  EXPECT_EQ(place.instrument_id, std::nullopt);

  // Type and time in force are typed in lower case and arrive in upper case. A market order is
  // accepted without a price, which then stays absent. The short -y may follow the command and its
  // options.
  p = parse({"place", "MSFT", "BUY", "10", "--type", "market", "--tif", "gtc",
             "--position-effect", "CLOSING", "--instrument-id", "", "-y"});
  ASSERT_TRUE(p.cli) << p.err;
  EXPECT_TRUE(p.cli->yes);
  const auto& market = std::get<PlaceArgs>(p.cli->args);
  EXPECT_EQ(market.order_type, "MARKET");
  EXPECT_EQ(market.price, std::nullopt);
  EXPECT_EQ(market.time_in_force, "GTC");
  EXPECT_EQ(market.position_effect, "CLOSING");
  // Given, though empty: passed on as given.
  EXPECT_EQ(market.instrument_id, "");

  // Identifiers stay text and pass through unchanged: the "&" is not escaped at this stage, and
  // "77" is not turned into a number.
  p = parse({"cancel", "ACC&1", "77", "--yes"});
  ASSERT_TRUE(p.cli) << p.err;
  EXPECT_TRUE(p.cli->yes);
  EXPECT_EQ(std::get<CancelArgs>(p.cli->args).account_id, "ACC&1");
  EXPECT_EQ(std::get<CancelArgs>(p.cli->args).order_chain_id, "77");

  p = parse({"close", "POS-1", "AAPL"});
  ASSERT_TRUE(p.cli) << p.err;
  EXPECT_EQ(std::get<CloseArgs>(p.cli->args).position_code, "POS-1");
  EXPECT_EQ(std::get<CloseArgs>(p.cli->args).symbol, "AAPL");

  // The text arrives as one argument, as it would from a quoted shell word, so its blank is kept.
  p = parse({"search", "apple inc"});
  EXPECT_EQ(std::get<SearchArgs>(p.cli->args).text, "apple inc");
  p = parse({"instrument", "AAPL"});
  EXPECT_EQ(std::get<InstrumentArgs>(p.cli->args).symbol, "AAPL");

  p = parse({"quotes", "AAPL", "MSFT"});
  ASSERT_TRUE(p.cli) << p.err;
  EXPECT_EQ(std::get<QuotesArgs>(p.cli->args).symbols, (std::vector<std::string>{"AAPL", "MSFT"}));
  EXPECT_EQ(std::get<QuotesArgs>(p.cli->args).listen.seconds, 10);
  // The option may come before the symbols and is not taken for one of them. A typed 0 must
  // survive as 0 and not fall back to the default of 10 seen above.
  p = parse({"quotes", "--seconds", "0", "AAPL"});
  EXPECT_EQ(std::get<QuotesArgs>(p.cli->args).listen.seconds, 0);

  p = parse({"locate", "GME", "500", "--seconds", "30"});
  ASSERT_TRUE(p.cli) << p.err;
  EXPECT_EQ(std::get<LocateArgs>(p.cli->args).symbol, "GME");
  EXPECT_EQ(std::get<LocateArgs>(p.cli->args).quantity, 500);
  EXPECT_EQ(std::get<LocateArgs>(p.cli->args).listen.seconds, 30);

  for (const char* name : {"locate-accept", "locate-decline"}) {
    p = parse({name, "SL-9"});
    ASSERT_TRUE(p.cli) << p.err;
    EXPECT_EQ(std::get<LocateIdArgs>(p.cli->args).locate_id, "SL-9");
    EXPECT_EQ(std::get<LocateIdArgs>(p.cli->args).listen.seconds, 10);
  }

  // Repeated --symbol options add up in the order typed, even with another option between them.
  p = parse({"events", "--symbol", "AAPL", "--seconds", "5", "--symbol", "MSFT"});
  ASSERT_TRUE(p.cli) << p.err;
  EXPECT_EQ(std::get<EventsArgs>(p.cli->args).symbols, (std::vector<std::string>{"AAPL", "MSFT"}));
  EXPECT_EQ(std::get<EventsArgs>(p.cli->args).seconds, 5);
  // Without symbols, events still parses and yields an empty list, whereas quotes refuses to run
  // without at least one.
  p = parse({"events"});
  EXPECT_EQ(std::get<EventsArgs>(p.cli->args).symbols, std::vector<std::string>{});
}

// Each refusal must leave no command line, the usage status, an empty standard output and exactly
// two lines in err: the reason, then the hint about --help.
TEST(TradeCommandLine, BadArgumentsAreUsageErrorsNamingThem) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "-5" and "-1" must reach the number checks as values instead of being rejected as unknown
  // options. The hint about SIDE belongs to the quantity of place; locate reports its QUANTITY
  // without it. The price rule depends on the order type: LIMIT, also as the default, and
  // STOP_LIMIT require a price, and MARKET refuses one. A type typed as stop_limit is named in
  // upper case.
  const std::vector<Case> cases = {
      {{"place", "AAPL", "BUY", "ten", "--price", "1"},
       "QUANTITY must be a finite number above zero, got 'ten' (SIDE gives the direction)"},
      {{"place", "AAPL", "BUY", "-5", "--price", "1"},
       "QUANTITY must be a finite number above zero, got '-5' (SIDE gives the direction)"},
      {{"place", "AAPL", "BUY", "0", "--price", "1"},
       "QUANTITY must be a finite number above zero, got '0' (SIDE gives the direction)"},
      {{"place", "AAPL", "BUY", "inf", "--price", "1"},
       "QUANTITY must be a finite number above zero, got 'inf' (SIDE gives the direction)"},
      {{"place", "AAPL", "HOLD", "5", "--price", "1"}, "SIDE must be BUY or SELL, got 'HOLD'"},
      {{"place", "AAPL", "BUY", "5", "--price", "nan"},
       "--price must be a finite number above zero, got 'nan'"},
      {{"place", "AAPL", "BUY", "5", "--price", "-1"},
       "--price must be a finite number above zero, got '-1'"},
      {{"place", "AAPL", "BUY", "5"}, "--price is required for a LIMIT order"},
      {{"place", "AAPL", "BUY", "5", "--type", "stop_limit"},
       "--price is required for a STOP_LIMIT order"},
      {{"place", "AAPL", "BUY", "5", "--type", "MARKET", "--price", "3"},
       "--price does not apply to a MARKET order"},
      {{"place", "AAPL", "BUY"}, "QUANTITY is required"},
      {{"cancel", "ACC1"}, "ORDER_CHAIN_ID is required"},
      {{"quotes"}, "SYMBOL is required"},
      {{"quotes", "AAPL", "--seconds", "-1"}, "--seconds must be a whole number of 0 or more, got '-1'"},
      {{"quotes", "AAPL", "--seconds", "2.5"},
       "--seconds must be a whole number of 0 or more, got '2.5'"},
      {{"locate", "GME", "1.5"}, "QUANTITY must be a whole number above zero, got '1.5'"},
      {{"locate", "GME", "0"}, "QUANTITY must be a whole number above zero, got '0'"},
      {{"locate-accept", "SL-1", "--seconds", "soon"},
       "--seconds must be a whole number of 0 or more, got 'soon'"},
      // Reports take no arguments, and --yes belongs to the commands that ask.
      {{"status", "--yes"}, "The following argument was not expected: --yes"},
      {{"search", "x", "--seconds", "3"}, "The following arguments were not expected: 3 --seconds"},
      // One symbol per --symbol: a second word is not taken as another symbol.
      {{"events", "--symbol", "AAPL", "MSFT"}, "The following argument was not expected: MSFT"},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_FALSE(p.cli) << describe(c.args);
    EXPECT_EQ(p.status, ExitStatus::usage) << describe(c.args);
    EXPECT_EQ(p.out, "") << describe(c.args);
    // The whole text is compared, so an extra line or a second complaint about the same input
    // would fail too.
    EXPECT_EQ(p.err, c.err + "\nRun with --help for more information.\n") << describe(c.args);
  }
}

}  // namespace
}  // namespace vellix_cli
