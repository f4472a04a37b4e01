// The four reports of a DXtrade session, end to end: the real vellix-cli against dxtrade-sim,
// checked on the exact output and on what reached the platform (the simulator's request log).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using vellix_test::Keyring;
using vellix_test::LoggedRequest;
using vellix_test::ProcessResult;
using vellix_test::SimRun;
using vellix_test::cookie_pairs;

// The built-in scenario's first account, the one a new session starts on.
const std::map<std::string, std::string> kReports = {
    {"status",
     "=== Account Status ===\n"
     "Account:  9120001 (PAPER-9120001)\n"
     "Type:     Paper\n"
     "Currency: USD\n"
     "\n"
     "--- Metrics ---\n"
     "Equity:             104812.37\n"
     "Cash Balance:        74113.02\n"
     "Available Funds:     78421.15\n"
     "Open P&L:              495.35\n"
     "Initial Margin:      26391.22\n"
     "\n"
     "Positions: 4\n"
     "Orders:    4\n"},
    // The fourth position is pushed without a symbol: it comes from the instrument list.
    {"positions",
     "Symbol          Qty         Cost   Cost Basis\n"
     "----------------------------------------------\n"
     "AAPL          100.0     17850.00       178.50\n"
     "MSFT           40.0     16084.00       402.10\n"
     "TSLA          -20.0     -5026.00       251.30\n"
     "NVDA           15.0      1773.00       118.20\n"},
    // Filled and cancelled orders are listed too; a market order has no leg price.
    {"orders",
     "Symbol       Side     Type      Qty      Price     Status\n"
     "----------------------------------------------------------\n"
     "AMD           BUY    LIMIT     10.0     150.00    WORKING\n"
     "AAPL         SELL    LIMIT    -25.0     195.00    WORKING\n"
     "MSFT          BUY   MARKET     40.0       0.00  COMPLETED\n"
     "NVDA          BUY    LIMIT      5.0     110.00   CANCELED\n"},
    {"accounts",
     "=== Accounts ===\n"
     "  9120001 (PAPER-9120001) - Paper STOCK, OPTION *\n"
     "  9120002 (PAPER-9120002) - Paper STOCK\n"
     "  9120003 (LIVE-9120003) - Live STOCK, OPTION\n"},
};

TEST(DxtradeReports, EachReportPrintsThePushedStateAndTheWireIsTheBrowsers) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"csrf": {"token": "csrf-7f3a"}})");
  ASSERT_TRUE(sim->running());
  // Trailing slashes are the user's; the platform must never see them.
  const std::string configured = sim->base_url() + "//";
  const std::string base = sim->base_url();

  // Four independent sessions at once: each run spends most of its time waiting.
  std::map<std::string, std::string> configs;
  std::map<std::string, std::future<ProcessResult>> runs;
  for (const auto& [command, _] : kReports) configs[command] = run.write_config(configured);
  for (const auto& [command, config] : configs) {
    runs[command] = std::async(std::launch::async, [&run, config = config, command = command] {
      return run.cli(config, command);
    });
  }
  for (auto& [command, result] : runs) {
    ProcessResult r = result.get();
    EXPECT_EQ(r.out, kReports.at(command)) << command;
    EXPECT_EQ(r.err, vellix_test::connecting_line(configured)) << command;
    EXPECT_EQ(r.exit_status, 0) << command;
  }

  // The login went into the credential store and out of the file.
  for (const auto& [command, config] : configs) {
    const std::string text = vellix_test::read_file(config);
    EXPECT_THAT(text, HasSubstr("base_url = \"" + configured + "\"")) << command;
    EXPECT_EQ(text.find("username"), std::string::npos) << text;
    EXPECT_EQ(text.find(vellix_test::kDemoPassword), std::string::npos) << text;
  }
  ProcessResult stored = vellix_test::run_process("/usr/bin/secret-tool",
                                                  {"lookup", "service", "vellix", "username", "password"});
  EXPECT_EQ(stored.out, vellix_test::kDemoPassword);

  namespace wire = vellix_test::wire;
  const auto browser = [&](const LoggedRequest& r) {
    EXPECT_EQ(r.header("Host"), sim->authority());
    EXPECT_EQ(r.header("User-Agent"), wire::kUserAgent);
    EXPECT_EQ(r.header("Sec-CH-UA"), wire::kSecChUa);
    EXPECT_EQ(r.header("Sec-CH-UA-Mobile"), "?0");
    EXPECT_EQ(r.header("Sec-CH-UA-Platform"), "\"Linux\"");
    EXPECT_EQ(r.header("Accept-Language"), "en-US,en;q=0.9");
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip, deflate, br, zstd");
  };
  const auto json_call = [&](const LoggedRequest& r) {
    browser(r);
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(r.header("Sec-Fetch-Dest"), "empty");
    EXPECT_EQ(r.header("Sec-Fetch-Mode"), "cors");
    EXPECT_EQ(r.header("Sec-Fetch-Site"), "same-origin");
    EXPECT_EQ(r.header("Origin"), base);
    EXPECT_EQ(r.header("Referer"), base + "/");
  };

  // Each session: start page, login, push upgrade, account switch. Nothing else: the
  // session's first account has its stock route already.
  const auto all = sim->requests();
  ASSERT_EQ(all.size(), 16u);
  for (const auto& r : all) {
    EXPECT_THAT(r.path(), testing::AnyOf("/", "/api/auth/login", "/client/connector",
                                         "/api/accounts/switch"));
  }

  const auto pages = sim->requests("GET", "/");
  ASSERT_EQ(pages.size(), 4u);
  for (const auto& r : pages) {
    EXPECT_EQ(r.target, "/");
    EXPECT_THAT(r.header_names(), ElementsAreArray(wire::kStartPageHeaders));
    browser(r);
    EXPECT_EQ(r.header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
              "image/apng,*/*;q=0.8");
    EXPECT_EQ(r.header("Sec-Fetch-Dest"), "document");
    EXPECT_EQ(r.header("Sec-Fetch-Mode"), "navigate");
    EXPECT_EQ(r.header("Sec-Fetch-Site"), "none");
    EXPECT_EQ(r.header("Sec-Fetch-User"), "?1");
    EXPECT_EQ(r.header("Upgrade-Insecure-Requests"), "1");
    EXPECT_EQ(r.body, "");
  }

  const auto logins = sim->requests("POST", "/api/auth/login");
  ASSERT_EQ(logins.size(), 4u);
  for (const auto& r : logins) {
    EXPECT_THAT(r.header_names(), ElementsAreArray(wire::kLoginHeaders));
    json_call(r);
    EXPECT_EQ(r.body, R"({"password":"demo-password","username":"demo"})");
    // The start page's anonymous session and its load-balancer cookie.
    EXPECT_THAT(cookie_pairs(*r.header("Cookie")),
                ElementsAre("DXT_LB=node-2", MatchesRegex("JSESSIONID=[0-9a-f]{32}")));
  }

  const auto upgrades = sim->requests("GET", "/client/connector");
  ASSERT_EQ(upgrades.size(), 4u);
  for (const auto& r : upgrades) {
    EXPECT_EQ(r.target, wire::kUpgradeTarget);
    EXPECT_THAT(r.header_names(), ElementsAreArray(wire::kUpgradeHeaders));
    EXPECT_EQ(r.header("Host"), sim->authority());
    EXPECT_EQ(r.header("Origin"), base);
    EXPECT_EQ(r.header("Connection"), "Upgrade");
    EXPECT_EQ(r.header("Upgrade"), "websocket");
    EXPECT_EQ(r.header("Sec-WebSocket-Version"), "13");
    EXPECT_THAT(*r.header("Sec-WebSocket-Key"), MatchesRegex("[A-Za-z0-9+/]{22}=="));
    // The logged-in session replaced the anonymous one.
    EXPECT_THAT(cookie_pairs(*r.header("Cookie")),
                ElementsAre("DXT_LB=node-2", "DXT_LOGIN=1", MatchesRegex("JSESSIONID=[0-9a-f]{32}")));
  }

  const auto switches = sim->requests("POST", "/api/accounts/switch");
  ASSERT_EQ(switches.size(), 4u);
  for (const auto& r : switches) {
    // Sent although the account already is the current one.
    EXPECT_EQ(r.target, "/api/accounts/switch?accountId=9120001");
    EXPECT_THAT(r.header_names(), ElementsAreArray(wire::kSwitchHeaders));
    json_call(r);
    EXPECT_EQ(r.header("X-CSRF-Token"), "csrf-7f3a");
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.body, "");
  }
  // A switch carries the same session as the upgrade before it, and both differ from the
  // anonymous session of the login.
  std::vector<std::string> upgrade_cookies;
  std::vector<std::string> switch_cookies;
  for (const auto& r : upgrades) upgrade_cookies.push_back(*r.header("Cookie"));
  for (const auto& r : switches) switch_cookies.push_back(*r.header("Cookie"));
  std::sort(upgrade_cookies.begin(), upgrade_cookies.end());
  std::sort(switch_cookies.begin(), switch_cookies.end());
  EXPECT_EQ(upgrade_cookies, switch_cookies);
}

}  // namespace
