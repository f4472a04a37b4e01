// The checks loading makes beyond each value's type: the [risk] limits' ranges, unknown and
// misplaced keys (refused where a limit could be left off, warned of elsewhere), base_url and
// client_id.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.hpp"

namespace vellix_core::config {
namespace {

const std::string kBroker = "[broker]\nbase_url = \"https://dx.example\"\n";

TEST(ConfigRisk, EveryKeyIsReadAndWholeNumbersCount) {
  auto parsed = parse_config_text(kBroker + R"([risk]
max_order_quantity = 500
max_order_value = 25000.5
max_position_quantity = 2000
max_position_value = 1e6
price_band_percent = 2.5
max_open_orders = 20
max_daily_loss = 1000
warn_daily_loss = 750.25
flatten_on_daily_loss = true
max_orders_per_second = 5
)",
                                  "/cfg/config.toml");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  RiskConfig expected;
  expected.max_order_quantity = 500.0;
  expected.max_order_value = 25000.5;
  expected.max_position_quantity = 2000.0;
  expected.max_position_value = 1e6;
  expected.price_band_percent = 2.5;
  expected.max_open_orders = 20;
  expected.max_daily_loss = 1000.0;
  expected.warn_daily_loss = 750.25;
  expected.flatten_on_daily_loss = true;
  expected.max_orders_per_second = 5.0;
  EXPECT_EQ(parsed->risk, expected);
  // The screen's own limits are not the core's.
  EXPECT_EQ(parsed->tui.max_order_quantity, std::nullopt);

  parsed = parse_config_text(kBroker + "[risk]\n", "/cfg/config.toml");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->risk, RiskConfig{});
}

struct Refused {
  const char* name;
  std::string text;
  std::string message;  // what follows "Failed to parse /cfg/config.toml: "
};

void PrintTo(const Refused& refused, std::ostream* os) { *os << refused.name; }

class ConfigRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ConfigRefused, NamesTheKeyAndWhere) {
  auto parsed = parse_config_with_warnings(GetParam().text, "/cfg/config.toml");
  ASSERT_FALSE(parsed.has_value()) << GetParam().text;
  EXPECT_EQ(parsed.error().kind(), ErrorKind::Config);
  EXPECT_EQ(parsed.error().text(), "Failed to parse /cfg/config.toml: " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigRefused,
    ::testing::Values(
        // A limit of zero or less would refuse every order; one of inf or nan would refuse none.
        Refused{"ZeroOrderQuantity", kBroker + "[risk]\nmax_order_quantity = 0\n",
                "invalid value for `risk.max_order_quantity`: expected a number above zero, found 0 "
                "(line 4, column 22)"},
        Refused{"NegativeDailyLoss", kBroker + "[risk]\nmax_daily_loss = -1000\n",
                "invalid value for `risk.max_daily_loss`: expected a number above zero, found -1000 "
                "(line 4, column 18)"},
        Refused{"InfiniteBand", kBroker + "[risk]\nprice_band_percent = inf\n",
                "invalid value for `risk.price_band_percent`: expected a number above zero, found inf "
                "(line 4, column 22)"},
        Refused{"NanWarning", kBroker + "[risk]\nwarn_daily_loss = nan\n",
                "invalid value for `risk.warn_daily_loss`: expected a number above zero, found nan "
                "(line 4, column 19)"},
        Refused{"RateAsText", kBroker + "[risk]\nmax_orders_per_second = \"5\"\n",
                "invalid type for `risk.max_orders_per_second`: expected a number, found a string "
                "(line 4, column 25)"},
        Refused{"PositionValueAsBoolean", kBroker + "[risk]\nmax_position_value = true\n",
                "invalid type for `risk.max_position_value`: expected a number, found a boolean "
                "(line 4, column 22)"},
        Refused{"ZeroOpenOrders", kBroker + "[risk]\nmax_open_orders = 0\n",
                "invalid value for `risk.max_open_orders`: expected an integer above zero, found 0 "
                "(line 4, column 19)"},
        Refused{"FractionalOpenOrders", kBroker + "[risk]\nmax_open_orders = 2.5\n",
                "invalid type for `risk.max_open_orders`: expected a positive integer, found a "
                "floating-point number (line 4, column 19)"},
        Refused{"FlattenAsText", kBroker + "[risk]\nflatten_on_daily_loss = \"yes\"\n",
                "invalid type for `risk.flatten_on_daily_loss`: expected a boolean, found a string "
                "(line 4, column 25)"},
        Refused{"RiskNotATable", "risk = 5\n" + kBroker,
                "invalid type for `risk`: expected a table, found an integer (line 1, column 8)"},
        // Every slip near a limit, or in [risk], refuses: the limit would silently be none.
        Refused{"MisspeltInRisk", kBroker + "[risk]\nmax_daily_los = 500\n",
                "unknown key max_daily_los in [risk]; did you mean max_daily_loss? (line 4, column 1)"},
        Refused{"CaseInRisk", kBroker + "[risk]\nMax_Open_Orders = 5\n",
                "unknown key Max_Open_Orders in [risk]; did you mean max_open_orders? (line 4, column 1)"},
        Refused{"UnknownInRisk", kBroker + "[risk]\ncolour = \"red\"\n",
                "unknown key colour in [risk] (line 4, column 1)"},
        Refused{"TableInRisk", kBroker + "[risk.daily]\nloss = 5\n",
                "unknown key daily in [risk] (line 3, column 7)"},
        Refused{"MisspeltScreenLimit", kBroker + "[tui]\nmax_order_quantiy = 100\n",
                "unknown key max_order_quantiy in [tui]; did you mean max_order_quantity? "
                "(line 4, column 1)"},
        Refused{"SwappedLettersOfALimit", kBroker + "[tui]\nmax_oredr_value = 100\n",
                "unknown key max_oredr_value in [tui]; did you mean max_order_value? "
                "(line 4, column 1)"},
        Refused{"MisspeltLimitInAnotherTable", kBroker + "[account]\nmax_daily_los = 100\n",
                "unknown key max_daily_los in [account]; did you mean max_daily_loss? "
                "(line 4, column 1)"},
        Refused{"RiskKeyInTui", kBroker + "[tui]\nmax_daily_loss = 500\n",
                "unknown key max_daily_loss in [tui]; it belongs in [risk] (line 4, column 1)"},
        Refused{"ScreenLimitInBroker", "[broker]\nmax_order_value = 1\nbase_url = \"https://u\"\n",
                "unknown key max_order_value in [broker]; it belongs in [risk] (line 2, column 1)"},
        Refused{"RiskKeyAtTheTop", "max_open_orders = 3\n" + kBroker,
                "unknown key max_open_orders at the top level; it belongs in [risk] "
                "(line 1, column 1)"},
        Refused{"RiskKeyInAHotkey",
                kBroker + "[[hotkeys]]\nkey = \"K\"\naction = \"a\"\nmax_order_quantity = 5\n",
                "unknown key max_order_quantity in [[hotkeys]] entry 1; it belongs in [risk] "
                "(line 6, column 1)"},
        Refused{"RiskKeyInAnUnknownTable", kBroker + "[tui.limits]\nmax_daily_loss = 5\n",
                "unknown key max_daily_loss in [tui.limits]; it belongs in [risk] "
                "(line 4, column 1)"},
        Refused{"MisspeltRiskTable", kBroker + "[riks]\nmax_daily_loss = 5\n",
                "unknown key riks at the top level; did you mean risk? (line 3, column 2)"},
        Refused{"RiskTableInTui", kBroker + "[tui.risk]\nmax_daily_loss = 5\n",
                "unknown key risk in [tui]; it belongs at the top level (line 3, column 6)"},
        // Of two slips, the one earlier in the file.
        Refused{"FirstInTheFile",
                kBroker + "[tui]\nmax_order_valu = 1\n[risk]\nmax_daily_los = 5\n",
                "unknown key max_order_valu in [tui]; did you mean max_order_value? "
                "(line 4, column 1)"},
        // DXtrade sends the login to base_url: no scheme means plain text.
        Refused{"BaseUrlWithoutScheme", "[broker]\nbase_url = \"127.0.0.1:8470\"\n",
                "invalid value for `broker.base_url`: expected an address that starts with "
                "https:// or http:// and names a host (line 2, column 12)"},
        Refused{"BaseUrlOtherScheme", "[broker]\nbase_url = \"ftp://dx.example\"\n",
                "invalid value for `broker.base_url`: expected an address that starts with "
                "https:// or http:// and names a host (line 2, column 12)"},
        Refused{"BaseUrlUpperCaseScheme", "[broker]\nbase_url = \"HTTPS://dx.example\"\n",
                "invalid value for `broker.base_url`: expected an address that starts with "
                "https:// or http:// and names a host (line 2, column 12)"},
        Refused{"BaseUrlWithoutHost", "[broker]\nbase_url = \"https://:443/trade\"\n",
                "invalid value for `broker.base_url`: expected an address that starts with "
                "https:// or http:// and names a host (line 2, column 12)"},
        Refused{"NegativeClientId", "[broker]\nbase_url = \"https://u\"\nclient_id = -1\n",
                "invalid value for `broker.client_id`: expected 0 to 2147483647, found -1 "
                "(line 3, column 13)"},
        Refused{"LowestClientId", "[broker]\nbase_url = \"https://u\"\nclient_id = -2147483648\n",
                "invalid value for `broker.client_id`: expected 0 to 2147483647, found "
                "-2147483648 (line 3, column 13)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct Warned {
  const char* name;
  std::string text;
  std::vector<std::string> warnings;
};

void PrintTo(const Warned& warned, std::ostream* os) { *os << warned.name; }

class ConfigWarned : public ::testing::TestWithParam<Warned> {};

TEST_P(ConfigWarned, LoadsAndSaysSo) {
  auto parsed = parse_config_with_warnings(GetParam().text, "/cfg/config.toml");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_EQ(parsed->warnings, GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigWarned,
    ::testing::Values(
        Warned{"MisspeltKeyOfAnotherTable", kBroker + "[tui]\nthem = \"dark\"\n",
               {"unknown key them in [tui]; did you mean theme?"}},
        Warned{"NothingClose", kBroker + "[tui]\nfont = 12\n", {"unknown key font in [tui]"}},
        Warned{"RightKeyWrongTable", "[broker]\nbase_url = \"https://u\"\ndebug_log = \"/tmp/l\"\n",
               {"unknown key debug_log in [broker]; it belongs in [tui]"}},
        Warned{"TopLevelKeyInATable", kBroker + "[tui]\ntheme = \"dark\"\n",
               {"unknown key theme in [tui]; it belongs at the top level"}},
        Warned{"CaseInAHotkey", kBroker + "[[hotkeys]]\nkey = \"K\"\naction = \"a\"\nQuantity = 1\n",
               {"unknown key Quantity in [[hotkeys]] entry 1; did you mean quantity?"}},
        Warned{"QuotedKey", kBroker + "[account]\n\"nick name\" = \"main\"\n",
               {"unknown key \"nick name\" in [account]"}},
        // The table is named once; what it holds is not a limit.
        Warned{"UnknownTable", kBroker + "[extra.nested]\nx = 1\ny = 2\n",
               {"unknown key extra at the top level"}},
        Warned{"InFileOrder", "colour = \"red\"\n" + kBroker + "[account]\nnickname = \"a\"\n[tui]\nthem = \"x\"\n",
               {"unknown key colour at the top level", "unknown key nickname in [account]",
                "unknown key them in [tui]; did you mean theme?"}},
        // [tui]'s own limits are keys of [tui].
        Warned{"ScreenLimitsAreKnown", kBroker + "[tui]\nmax_order_quantity = 5\nmax_order_value = 9\n", {}},
        Warned{"PlainHttpOffThisMachine", "[broker]\nbase_url = \"http://dx.example:8470/trade\"\n",
               {"base_url uses http:// to dx.example, which is not this machine: the login "
                "travels unencrypted; use https://"}},
        Warned{"LoopbackLookalike", "[broker]\nbase_url = \"http://127.0.0.1.example.com\"\n",
               {"base_url uses http:// to 127.0.0.1.example.com, which is not this machine: the "
                "login travels unencrypted; use https://"}},
        Warned{"PlainHttpToAnotherAddress", "[broker]\nbase_url = \"http://me@10.0.0.5:80\"\n",
               {"base_url uses http:// to 10.0.0.5, which is not this machine: the login "
                "travels unencrypted; use https://"}},
        Warned{"PlainHttpToLoopback", "[broker]\nbase_url = \"http://127.0.0.1:8470\"\n", {}},
        Warned{"PlainHttpToLoopbackNet", "[broker]\nbase_url = \"http://127.8.9.10:8470/\"\n", {}},
        Warned{"PlainHttpToLocalhost", "[broker]\nbase_url = \"http://LocalHost:8470\"\n", {}},
        Warned{"PlainHttpToIpv6Loopback", "[broker]\nbase_url = \"http://[::1]:8470\"\n", {}},
        Warned{"Https", "[broker]\nbase_url = \"https://dx.example\"\n", {}},
        // IBKR only shows base_url; the login goes to TWS.
        Warned{"IbkrBaseUrlIsALabel", "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"ibkr\"\n", {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Whatever the name of a key, the check neither fails nor takes long: every slip is measured
// against every known key.
TEST(ConfigWarned, AnyKeyNameIsSafe) {
  const std::string names[] = {"a", "\"\"", "\"\\u0001\"", "\"ü\"", std::string(100000, 'm'),
                               "max_order_quantity_max_order_quantity"};
  for (const std::string& name : names) {
    auto parsed = parse_config_with_warnings(kBroker + "[tui]\n" + name + " = 1\n", "/c.toml");
    ASSERT_TRUE(parsed.has_value()) << name.substr(0, 40) << ": " << parsed.error().text();
    EXPECT_EQ(parsed->warnings.size(), 1u) << name.substr(0, 40);
  }
}

}  // namespace
}  // namespace vellix_core::config
