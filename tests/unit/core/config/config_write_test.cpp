// Writing a Config back as TOML: key order, string escaping, numbers, and what cannot be written.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.hpp"

namespace vellix_core::config {
namespace {

Config minimal(std::string base_url = "https://dx.example") {
  Config config;
  config.broker.base_url = std::move(base_url);
  return config;
}

Config read_back(const std::string& text) {
  auto parsed = parse_config_text(text, "rewritten");
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().text()) << "\n" << text;
  return parsed ? *parsed : Config{};
}

TEST(ConfigWrite, FullConfigInTheFixedOrderWithoutCredentials) {
  Config config = minimal();
  config.theme = "dark";
  config.broker.broker_type = BrokerType::ibkr;
  config.broker.gateway_address = "127.0.0.1:4002";
  config.broker.client_id = 7;
  config.broker.username = "alice";
  config.broker.password = "hunter2";
  config.account.id = "ACC-1";
  config.account.allow_live = true;
  config.tui.refresh_ms = 250;
  config.tui.debug_log = "/tmp/d.log";
  config.tui.watchlist = {"AAPL", "BRK \"B\""};
  config.tui.confirm_orders = false;
  config.tui.max_order_quantity = 100;
  config.tui.max_order_value = 2500.5;
  config.hotkeys = {{"Alt+1", "limit_sell", 1.0, 0.05}, {"Shift+X", "close_position", {}, {}}};

  auto text = serialize_config(config);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "theme = \"dark\"\n"
            "\n"
            "[broker]\n"
            "broker_type = \"ibkr\"\n"
            "base_url = \"https://dx.example\"\n"
            "gateway_address = \"127.0.0.1:4002\"\n"
            "client_id = 7\n"
            "\n"
            "[account]\n"
            "id = \"ACC-1\"\n"
            "allow_live = true\n"
            "\n"
            "[tui]\n"
            "refresh_ms = 250\n"
            "debug_log = \"/tmp/d.log\"\n"
            "watchlist = [\"AAPL\", \"BRK \\\"B\\\"\"]\n"
            "confirm_orders = false\n"
            "max_order_quantity = 100.0\n"
            "max_order_value = 2500.5\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Alt+1\"\n"
            "action = \"limit_sell\"\n"
            "quantity = 1.0\n"
            "price_offset = 0.05\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Shift+X\"\n"
            "action = \"close_position\"\n");
}

TEST(ConfigWrite, MinimalConfigAlwaysWritesTypeAndAllowLive) {
  auto text = serialize_config(minimal());
  ASSERT_TRUE(text.has_value());
  EXPECT_THAT(*text, ::testing::StartsWith("[broker]\nbroker_type = \"dxtrade\"\nbase_url = "
                                           "\"https://dx.example\"\n\n[account]\nallow_live = "
                                           "false\n\n[tui]\nrefresh_ms = 100\n"));
  Config expected = minimal();
  EXPECT_EQ(read_back(*text), expected);
}

// Written as nothing, an empty list would come back as the six default bindings.
TEST(ConfigWrite, EmptyHotkeysSurviveTheRoundTrip) {
  Config config = minimal();
  config.theme = "t";
  config.hotkeys.clear();
  auto text = serialize_config(config);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(read_back(*text).hotkeys.empty()) << *text;
}

TEST(ConfigWrite, OrderSettingsSurviveTheRoundTrip) {
  struct Case {
    bool confirm_orders;
    std::optional<double> max_quantity;
    std::optional<double> max_value;
  };
  const Case cases[] = {{true, std::nullopt, std::nullopt},
                        {false, std::nullopt, std::nullopt},
                        {true, 0.1, std::nullopt},
                        {false, std::nullopt, 1e9},
                        {true, 1.0 / 3.0, 123456.789}};
  for (const Case& c : cases) {
    Config config = minimal();
    config.tui.confirm_orders = c.confirm_orders;
    config.tui.max_order_quantity = c.max_quantity;
    config.tui.max_order_value = c.max_value;
    auto text = serialize_config(config);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(read_back(*text), config) << *text;
  }
}

TEST(ConfigWrite, RiskComesAfterTuiAndBeforeTheHotkeys) {
  Config config = minimal();
  config.risk.max_order_quantity = 500;
  config.risk.max_open_orders = 20;
  config.risk.max_daily_loss = 1000.5;
  config.hotkeys = {{"K", "a", std::nullopt, std::nullopt}};
  auto text = serialize_config(config);
  ASSERT_TRUE(text.has_value());
  EXPECT_THAT(*text, ::testing::HasSubstr("confirm_orders = true\n"
                                          "\n"
                                          "[risk]\n"
                                          "max_order_quantity = 500.0\n"
                                          "max_open_orders = 20\n"
                                          "max_daily_loss = 1000.5\n"
                                          "flatten_on_daily_loss = false\n"
                                          "\n"
                                          "[[hotkeys]]\n"));
  // Without a limit or the flattening there is nothing to say.
  text = serialize_config(minimal());
  ASSERT_TRUE(text.has_value());
  EXPECT_THAT(*text, ::testing::Not(::testing::HasSubstr("[risk]")));
}

// Each file read, written and read again is the same Config, and writing that gives the same
// text: no key of any table is lost by the rewrite after a credential move.
TEST(ConfigWrite, EveryKeyOfEveryTableSurvivesTheRoundTrip) {
  const std::string broker = "[broker]\nbase_url = \"https://dx.example\"\n";
  const std::string cases[] = {
      R"(theme = "light"
[broker]
broker_type = "ibkr"
base_url = "https://dx.example/trade"
gateway_address = "127.0.0.1:4002"
client_id = 2147483647
[account]
id = "ACC-1"
allow_live = true
[tui]
refresh_ms = 250
debug_log = "/tmp/d.log"
watchlist = ["AAPL", "MSFT"]
confirm_orders = false
max_order_quantity = 50
max_order_value = 2500.5
reconnect = false
[risk]
max_order_quantity = 500
max_order_value = 25000.5
max_position_quantity = 2000
max_position_value = 1e6
price_band_percent = 2.5
max_open_orders = 20
max_daily_loss = 1000
warn_daily_loss = 750.25
flatten_on_daily_loss = true
max_orders_per_second = 0.5
[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
quantity = 1
price_offset = 0.05
)",
      broker + "[risk]\nflatten_on_daily_loss = true\n",
      broker + "[risk]\nflatten_on_daily_loss = false\nmax_open_orders = 9223372036854775807\n",
      broker + "[risk]\nmax_orders_per_second = 1e-300\nprice_band_percent = 1.7976931348623157e308\n",
      broker + "[risk]\nwarn_daily_loss = 0.1\n",
      broker + "[tui]\nreconnect = true\n",
      "hotkeys = []\n[broker]\nbase_url = \"http://127.0.0.1:8470\"\nclient_id = 0\n",
  };
  for (const std::string& file : cases) {
    const Config first = read_back(file);
    auto text = serialize_config(first);
    ASSERT_TRUE(text.has_value()) << file;
    if (&file == &cases[0]) {
      // Every key and table of the file is written back (the values by the equality below).
      std::istringstream lines(file);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_THAT(*text, ::testing::HasSubstr(line.substr(0, line.find(" = ") + 3))) << line;
      }
    }
    EXPECT_EQ(read_back(*text), first) << *text;
    EXPECT_EQ(serialize_config(read_back(*text)).value(), *text);
  }
}

TEST(ConfigWrite, StringsComeBackByteForByte) {
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and backslash \\ and \\\" both",
      "tab\there, newline\nthere, cr\r, bs\b, ff\f",
      std::string("nul \0 inside", 12),
      "\x01\x1f\x7f controls and DEL",
      "#not a comment ' single ''' triple \"\"\"",
      "ünïcødé ✓ 😀 \u00a0",
      "[broker]\nbase_url = \"injected\"",
      "C:\\Users\\trader\\log.txt",
  };
  for (const std::string& value : cases) {
    Config config = minimal("https://h/" + value);
    config.theme = value;
    config.account.id = value;
    config.tui.debug_log = value;
    config.hotkeys = {{value, value, std::nullopt, std::nullopt}};
    auto text = serialize_config(config);
    ASSERT_TRUE(text.has_value()) << value;
    EXPECT_EQ(read_back(*text), config) << "value: " << value << "\ntext:\n" << *text;
  }
}

TEST(ConfigWrite, NumbersComeBackExactly) {
  const double values[] = {0.0,    -0.0,   0.1,     1.0 / 3.0, 100.0,  1e20, 1.5e-7,
                           -2.5,   1e300,  5e-324,  123456789012345678.0,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (const double value : values) {
    Config config = minimal();
    config.hotkeys = {{"k", "a", value, -value}};
    auto text = serialize_config(config);
    ASSERT_TRUE(text.has_value());
    const Config back = read_back(*text);
    ASSERT_EQ(back.hotkeys.size(), 1u);
    EXPECT_EQ(back.hotkeys[0].quantity, value) << *text;
    EXPECT_EQ(std::signbit(*back.hotkeys[0].quantity), std::signbit(value)) << *text;
    EXPECT_EQ(back.hotkeys[0].price_offset, -value) << *text;
  }

  Config config = minimal();
  config.hotkeys = {{"k", "a", std::nan(""), std::nullopt}};
  auto text = serialize_config(config);
  ASSERT_TRUE(text.has_value());
  EXPECT_THAT(*text, ::testing::HasSubstr("quantity = nan\n"));
  EXPECT_TRUE(std::isnan(*read_back(*text).hotkeys[0].quantity));

  config = minimal();
  config.broker.client_id = std::numeric_limits<std::int32_t>::max();
  config.tui.refresh_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  text = serialize_config(config);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(read_back(*text), config);
}

TEST(ConfigWrite, RefusesWhatTomlCannotHold) {
  Config config = minimal();
  config.tui.refresh_ms = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  auto text = serialize_config(config);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().text(),
            "`refresh_ms` 9223372036854775808 is larger than the largest TOML integer "
            "(9223372036854775807)");

  config = minimal("bad \xff byte");
  text = serialize_config(config);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().text(), "the value of `base_url` is not valid UTF-8");
}

}  // namespace
}  // namespace vellix_core::config
