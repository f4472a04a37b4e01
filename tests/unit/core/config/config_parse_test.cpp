// Reading config text: defaults, every key's type and range, and the exact error texts.
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.hpp"

namespace vellix_core::config {
namespace {

using ::testing::HasSubstr;

Config parse_ok(const std::string& text) {
  auto parsed = parse_config_text(text, "/cfg/config.toml");
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().display());
  return parsed ? *parsed : Config{};
}

TEST(ConfigParse, OnlyBaseUrlGivesEveryDefault) {
  const Config config = parse_ok("[broker]\nbase_url = \"https://dx.example\"\n");
  EXPECT_EQ(config.broker.broker_type, BrokerType::dxtrade);
  EXPECT_EQ(config.broker.base_url, "https://dx.example");
  EXPECT_EQ(config.broker.gateway_address, std::nullopt);
  EXPECT_EQ(config.broker.client_id, std::nullopt);
  EXPECT_EQ(config.account.id, std::nullopt);
  EXPECT_FALSE(config.account.allow_live);
  EXPECT_EQ(config.tui.refresh_ms, 100u);
  EXPECT_EQ(config.tui.debug_log, std::nullopt);
  EXPECT_TRUE(config.tui.confirm_orders);
  EXPECT_TRUE(config.tui.reconnect);
  EXPECT_EQ(config.tui.max_order_quantity, std::nullopt);
  EXPECT_EQ(config.tui.max_order_value, std::nullopt);
  EXPECT_EQ(config.theme, std::nullopt);
  EXPECT_EQ(config.hotkeys, default_hotkeys());
}

TEST(ConfigParse, DefaultHotkeysAreTheSixBindingsInOrder) {
  const std::vector<HotkeyBinding> expected = {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(default_hotkeys(), expected);
}

TEST(ConfigParse, EveryKeyIsRead) {
  const Config config = parse_ok(R"(
theme = "solarized"
[broker]
broker_type = "ibkr"
base_url = "https://dx.example"
gateway_address = "10.0.0.5:4001"
client_id = 7
username = "alice"
password = "p@ss \"quoted\""
[account]
id = "ACC-1"
allow_live = true
[tui]
refresh_ms = 250
debug_log = "/tmp/tui.log"
watchlist = ["AAPL", "BRK.B"]
confirm_orders = false
max_order_quantity = 500
max_order_value = 25000.5
reconnect = false
[[hotkeys]]
key = "Ctrl+B"
action = "market_buy"
quantity = 3
price_offset = -0.25
[[hotkeys]]
key = "Ctrl+S"
action = "market_sell"
)");
  EXPECT_EQ(config.theme, "solarized");
  EXPECT_EQ(config.broker.broker_type, BrokerType::ibkr);
  EXPECT_EQ(config.broker.gateway_address, "10.0.0.5:4001");
  EXPECT_EQ(config.broker.client_id, 7);
  // Parsing keeps the credentials; only loading takes them out.
  EXPECT_EQ(config.broker.username, "alice");
  EXPECT_EQ(config.broker.password, "p@ss \"quoted\"");
  EXPECT_EQ(config.account.id, "ACC-1");
  EXPECT_TRUE(config.account.allow_live);
  EXPECT_EQ(config.tui.refresh_ms, 250u);
  EXPECT_EQ(config.tui.debug_log, "/tmp/tui.log");
  EXPECT_EQ(config.tui.watchlist, (std::vector<std::string>{"AAPL", "BRK.B"}));
  EXPECT_FALSE(config.tui.confirm_orders);
  EXPECT_FALSE(config.tui.reconnect);
  EXPECT_EQ(config.tui.max_order_quantity, 500.0);
  EXPECT_EQ(config.tui.max_order_value, 25000.5);
  const std::vector<HotkeyBinding> hotkeys = {{"Ctrl+B", "market_buy", 3.0, -0.25},
                                              {"Ctrl+S", "market_sell", std::nullopt, std::nullopt}};
  EXPECT_EQ(config.hotkeys, hotkeys);
}

// The key tester reads the bindings and the theme of any file, with or without a broker.
TEST(ConfigParse, KeySettingsNeedNoBroker) {
  auto settings = parse_key_settings_text(
      "theme = \"mono\"\n[[hotkeys]]\nkey = \"F5\"\naction = \"market_buy\"\nquantity = 10\n",
      "/k.toml");
  ASSERT_TRUE(settings.has_value()) << settings.error().text();
  EXPECT_EQ(settings->theme, "mono");
  EXPECT_EQ(settings->hotkeys,
            (std::vector<HotkeyBinding>{{"F5", "market_buy", 10.0, std::nullopt}}));

  settings = parse_key_settings_text("[broker]\nproxy = 1\n", "/k.toml");
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->hotkeys, default_hotkeys());

  settings = parse_key_settings_text("[[hotkeys]]\naction = \"flatten\"\n", "/k.toml");
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error().text(),
            "Failed to parse /k.toml: missing field `key` in [[hotkeys]] entry 1 (line 1, column 1)");
}

TEST(ConfigParse, EmptyHotkeyArrayStaysEmpty) {
  const Config config = parse_ok("hotkeys = []\n[broker]\nbase_url = \"https://u\"\n");
  EXPECT_TRUE(config.hotkeys.empty());
}

TEST(ConfigParse, UnknownKeysAreIgnoredAtEveryLevel) {
  const Config config = parse_ok(R"(
colour = "red"
[broker]
base_url = "https://u"
proxy = { host = "p", port = 8 }
[account]
nickname = "main"
[tui]
font = 12
[[hotkeys]]
key = "K"
action = "a"
repeat = true
[extra.nested]
x = 1
)");
  EXPECT_EQ(config.broker.base_url, "https://u");
  ASSERT_EQ(config.hotkeys.size(), 1u);
  EXPECT_EQ(config.hotkeys[0].key, "K");
}

TEST(ConfigParse, LimitsOfTheIntegerKeys) {
  EXPECT_EQ(parse_ok("[broker]\nbase_url = \"https://u\"\n[tui]\nrefresh_ms = 9223372036854775807\n")
                .tui.refresh_ms,
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(parse_ok("[broker]\nbase_url = \"https://u\"\n[tui]\nrefresh_ms = 0\n").tui.refresh_ms, 0u);
  EXPECT_EQ(parse_ok("[broker]\nbase_url = \"https://u\"\nclient_id = 2147483647\n").broker.client_id,
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(parse_ok("[broker]\nbase_url = \"https://u\"\nclient_id = 0\n").broker.client_id, 0);
}

struct BadText {
  const char* name;
  std::string text;
  std::string message;  // what follows "Failed to parse /cfg/config.toml: "
};

void PrintTo(const BadText& bad, std::ostream* os) { *os << bad.name; }

class ConfigParseError : public ::testing::TestWithParam<BadText> {};

TEST_P(ConfigParseError, IsReportedWithPathKeyAndPlace) {
  auto parsed = parse_config_text(GetParam().text, "/cfg/config.toml");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind(), ErrorKind::Config);
  EXPECT_EQ(parsed.error().text(), "Failed to parse /cfg/config.toml: " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigParseError,
    ::testing::Values(
        BadText{"EmptyFile", "", "missing field `broker`"},
        BadText{"NoBaseUrlEvenForIbkr", "[broker]\nbroker_type = \"ibkr\"\n",
                "missing field `base_url` in [broker] (line 1, column 1)"},
        BadText{"UpperCaseBrokerType", "[broker]\nbase_url = \"https://u\"\nbroker_type = \"IBKR\"\n",
                "unknown broker type \"IBKR\" for `broker.broker_type`, expected \"dxtrade\" or "
                "\"ibkr\" (line 3, column 15)"},
        BadText{"BrokerTypeNotText", "[broker]\nbase_url = \"https://u\"\nbroker_type = 1\n",
                "invalid type for `broker.broker_type`: expected a string, found an integer "
                "(line 3, column 15)"},
        BadText{"BrokerNotATable", "broker = \"dxtrade\"\n",
                "invalid type for `broker`: expected a table, found a string (line 1, column 10)"},
        BadText{"NegativeRefresh", "[broker]\nbase_url = \"https://u\"\n[tui]\nrefresh_ms = -1\n",
                "invalid value for `tui.refresh_ms`: expected a non-negative integer, found -1 "
                "(line 4, column 14)"},
        BadText{"FractionalRefresh", "[broker]\nbase_url = \"https://u\"\n[tui]\nrefresh_ms = 100.0\n",
                "invalid type for `tui.refresh_ms`: expected a non-negative integer, found a "
                "floating-point number (line 4, column 14)"},
        BadText{"ClientIdTooLarge", "[broker]\nbase_url = \"https://u\"\nclient_id = 2147483648\n",
                "invalid value for `broker.client_id`: 2147483648 does not fit a 32-bit integer "
                "(line 3, column 13)"},
        BadText{"AllowLiveAsText", "[broker]\nbase_url = \"https://u\"\n[account]\nallow_live = \"yes\"\n",
                "invalid type for `account.allow_live`: expected a boolean, found a string "
                "(line 4, column 14)"},
        // The value of a credential never appears in a message.
        BadText{"PasswordAsNumber", "[broker]\nbase_url = \"https://u\"\npassword = 123456\n",
                "invalid type for `broker.password`: expected a string, found an integer "
                "(line 3, column 12)"},
        BadText{"HotkeyWithoutAction", "[broker]\nbase_url = \"https://u\"\n[[hotkeys]]\nkey = \"K\"\n",
                "missing field `action` in [[hotkeys]] entry 1 (line 3, column 1)"},
        BadText{"HotkeyQuantityAsText",
                "[broker]\nbase_url = \"https://u\"\n[[hotkeys]]\nkey = \"K\"\naction = \"a\"\n"
                "[[hotkeys]]\nkey = \"L\"\naction = \"b\"\nquantity = \"1\"\n",
                "invalid type for `hotkeys[1].quantity`: expected a number, found a string "
                "(line 9, column 12)"},
        BadText{"HotkeysNotTables", "hotkeys = [1]\n[broker]\nbase_url = \"https://u\"\n",
                "invalid type for `hotkeys[0]`: expected a table, found an integer "
                "(line 1, column 12)"},
        BadText{"WatchlistEntryNotText",
                "[broker]\nbase_url = \"https://u\"\n[tui]\nwatchlist = [\"AAPL\", 7]\n",
                "invalid type for `tui.watchlist[1]`: expected a string, found an integer "
                "(line 4, column 22)"},
        BadText{"ConfirmOrdersAsText", "[broker]\nbase_url = \"https://u\"\n[tui]\nconfirm_orders = \"no\"\n",
                "invalid type for `tui.confirm_orders`: expected a boolean, found a string "
                "(line 4, column 18)"},
        BadText{"ReconnectAsText", "[broker]\nbase_url = \"https://u\"\n[tui]\nreconnect = \"yes\"\n",
                "invalid type for `tui.reconnect`: expected a boolean, found a string "
                "(line 4, column 13)"},
        // A limit of zero or less would refuse every order; one of inf or nan would refuse none.
        BadText{"ZeroMaxQuantity", "[broker]\nbase_url = \"https://u\"\n[tui]\nmax_order_quantity = 0\n",
                "invalid value for `tui.max_order_quantity`: expected a number above zero, found 0 "
                "(line 4, column 22)"},
        BadText{"NegativeMaxValue", "[broker]\nbase_url = \"https://u\"\n[tui]\nmax_order_value = -2.5\n",
                "invalid value for `tui.max_order_value`: expected a number above zero, found -2.5 "
                "(line 4, column 19)"},
        BadText{"InfiniteMaxValue", "[broker]\nbase_url = \"https://u\"\n[tui]\nmax_order_value = inf\n",
                "invalid value for `tui.max_order_value`: expected a number above zero, found inf "
                "(line 4, column 19)"},
        BadText{"NanMaxQuantity", "[broker]\nbase_url = \"https://u\"\n[tui]\nmax_order_quantity = nan\n",
                "invalid value for `tui.max_order_quantity`: expected a number above zero, found nan "
                "(line 4, column 22)"},
        BadText{"MaxQuantityAsText", "[broker]\nbase_url = \"https://u\"\n[tui]\nmax_order_quantity = \"9\"\n",
                "invalid type for `tui.max_order_quantity`: expected a number, found a string "
                "(line 4, column 22)"},
        BadText{"ThemeAsTable", "[theme]\n[broker]\nbase_url = \"https://u\"\n",
                "invalid type for `theme`: expected a string, found a table (line 1, column 1)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Syntax errors carry the TOML reader's own words, which are its to choose, and the place.
TEST(ConfigParse, SyntaxErrorsCarryTheReadersMessageAndPlace) {
  const struct {
    std::string text;
    std::string place;
  } cases[] = {
      {"[broker]\nbase_url = \"u\n", "(line 2, column 14)"},
      {"[broker]\nbase_url = \"https://u\"\nbase_url = \"v\"\n", "(line 3, column"},
      {"[broker]\nbase_url = \"https://u\"\n[tui]\nrefresh_ms = 9223372036854775808\n", "(line 4, column"},
      {"[broker\n", "(line 1, column"},
      {"[broker]\nbase_url = \"https://u\"\n[broker]\n", "(line 3, column"},
      {"a = \"\\x\"\n", "(line 1, column"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_config_text(c.text, "/cfg/config.toml");
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_THAT(parsed.error().text(), ::testing::StartsWith("Failed to parse /cfg/config.toml: "));
    EXPECT_THAT(parsed.error().text(), ::testing::EndsWith(c.place.back() == ')' ? c.place : ""))
        << c.text;
    EXPECT_THAT(parsed.error().text(), HasSubstr(c.place)) << c.text;
  }
}

TEST(ConfigParse, ExampleFileLoadsAsItStands) {
  std::ifstream in(std::string(VELLIX_SOURCE_DIR) + "/config.example.toml");
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  const Config config = parse_ok(text.str());
  EXPECT_EQ(config.broker.broker_type, BrokerType::dxtrade);
  EXPECT_FALSE(config.broker.base_url.empty());
  EXPECT_EQ(config.broker.username, std::nullopt);
  EXPECT_EQ(config.broker.password, std::nullopt);
  EXPECT_FALSE(config.account.allow_live);
  EXPECT_EQ(config.tui.refresh_ms, 100u);
  EXPECT_EQ(config.hotkeys, default_hotkeys());
}

}  // namespace
}  // namespace vellix_core::config
