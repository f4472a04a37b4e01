// DXtrade account choice after login, end to end: the switch to the configured account with a
// second push connection, the live-account guard, a refused switch, and the default stock
// route (PUT, then POST, then the warnings), and a configured account the platform will not
// switch to (reports with a warning, no order sent), checked on the output and on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using vellix_test::AccountSection;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;
using vellix_test::connecting_line;
using vellix_test::cookie_pairs;
namespace wire = vellix_test::wire;

// The complete output of `status` for account 9120002. Three tests compare with it, because it
// must be the same whether the session was switched to that account or started on it, and whether
// or not storing the route worked.
const char* const kSecondAccountStatus =
    "=== Account Status ===\n"
    "Account:  9120002 (PAPER-9120002)\n"
    "Type:     Paper\n"
    "Currency: USD\n"
    "\n"
    "--- Metrics ---\n"
    "Equity:              25000.00\n"
    "Cash Balance:        20431.50\n"
    "Available Funds:     20431.50\n"
    "Open P&L:              -18.60\n"
    "Initial Margin:          0.00\n"
    "\n"
    "Positions: 1\n"
    "Orders:    0\n";

// The account number is part of the key, so the setting applies to that one account. The text is
// compared with the request body and, in the debug run, with the line that announces it.
const char* const kRouteBody = R"({"settings":{"DEFAULT_ORDER_ROUTE_9120002 STOCK":"SMART"}})";

// Also the one debug run: every debug line of connecting is written, and the password must
// still appear nowhere.
TEST(DxtradeAccount, ConfiguredAccountGetsSwitchSecondPushConnectionAndStockRoute) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"csrf": {"token": "csrf-9b21"}})");
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();

  // The second field of AccountSection is allow_live; false is enough here because 9120002 is a
  // paper account.
  ProcessResult r = run.cli(run.write_config(base, AccountSection{"9120002", false}), "status",
                            {{"VELLIX_DEBUG", "1"}});
  EXPECT_EQ(r.out, kSecondAccountStatus);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_THAT(r.err, StartsWith(connecting_line(base)));
  // The account has no stock route, and this is what causes the PUT announced in the next line.
  EXPECT_THAT(r.err, HasSubstr("\n[connect] default_stock_route=None\n"));
  EXPECT_THAT(r.err, HasSubstr("\n[connect] Setting missing stock route: PUT " + base +
                               "/api/userSettings body=" + kRouteBody + "\n"));
  EXPECT_THAT(r.err, HasSubstr("\n[connect] userSettings response: {\"settings\":"));
  // The route was stored at the first attempt and the switch was accepted, so neither of their
  // complaints may appear.
  EXPECT_THAT(r.err, Not(HasSubstr("WARNING")));
  EXPECT_THAT(r.err, Not(HasSubstr("switch_account got")));
  EXPECT_EQ(r.out.find(vellix_test::kDemoPassword), std::string::npos);
  EXPECT_EQ(r.err.find(vellix_test::kDemoPassword), std::string::npos) << r.err;

  // ElementsAre fixes the order and the number of requests. The push connection is opened before
  // the switch and again after it, and no POST to the settings follows because the PUT was
  // accepted.
  EXPECT_THAT(sim->requested_paths(),
              ElementsAre("GET /", "POST /api/auth/login", "GET /client/connector",
                          "POST /api/accounts/switch", "GET /client/connector",
                          "PUT /api/userSettings"));
  const auto switches = sim->requests("POST", "/api/accounts/switch");
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].target, "/api/accounts/switch?accountId=9120002");

  // The second push connection carries the cookie the switch set; the first one was closed
  // by the client, without a close code, before it was opened.
  const auto upgrades = sim->requests("GET", "/client/connector");
  // Fatal, because both entries are read below.
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_THAT(cookie_pairs(*upgrades[0].header("Cookie")), Not(Contains(HasSubstr("DXT_ACCOUNT"))));
  EXPECT_THAT(cookie_pairs(*upgrades[1].header("Cookie")), Contains("DXT_ACCOUNT=9120002"));
  EXPECT_THAT(upgrades[1].header_names(), ElementsAreArray(wire::kUpgradeHeaders));
  const auto log = sim->log();
  // The loop walks the log in order: it remembers the number of the first push connection opened,
  // counts the upgrade requests, and accepts a close of that connection only while the count is 1.
  // A close logged after the second upgrade leaves the flag false, and the test fails.
  int first_push = -1;
  bool closed_before_second_upgrade = false;
  int upgrades_seen = 0;
  for (const auto& e : log) {
    const std::string kind(e.at("kind").as_string());
    // The log is JSON, and to_number accepts an integer as well as a floating-point value, so it
    // does not matter how the connection number was parsed.
    if (kind == "push-open" && first_push < 0) first_push = static_cast<int>(e.at("connection").to_number<double>());
    if (kind == "request" && e.at("target").as_string().starts_with("/client/connector")) ++upgrades_seen;
    if (kind == "push-close" && static_cast<int>(e.at("connection").to_number<double>()) == first_push &&
        upgrades_seen == 1) {
      // The simulator could have ended the connection as well, so the log entry must name the
      // client as the side that closed it.
      EXPECT_EQ(e.at("by").as_string(), "client");
      closed_before_second_upgrade = true;
    }
  }
  EXPECT_TRUE(closed_before_second_upgrade) << "the first push connection was not closed first";

  const auto puts = sim->requests("PUT", "/api/userSettings");
  ASSERT_EQ(puts.size(), 1u);
  // The names are compared in sequence, so a header sent in a different place fails just like a
  // missing one.
  EXPECT_THAT(puts[0].header_names(), ElementsAreArray(wire::kRouteSettingHeaders));
  EXPECT_EQ(puts[0].header("Content-Type"), "application/json; charset=UTF-8");
  // The same token the simulator was started with above, so it was taken from the platform and not
  // made up by the client.
  EXPECT_EQ(puts[0].header("X-CSRF-Token"), "csrf-9b21");
  EXPECT_EQ(puts[0].header("User-Agent"), wire::kUserAgent);
  // The full list of cookies, so an extra or lost one fails. The session id is different each time
  // and is checked by its form, 32 hex digits.
  EXPECT_THAT(cookie_pairs(*puts[0].header("Cookie")),
              ElementsAre("DXT_ACCOUNT=9120002", "DXT_LB=node-2", "DXT_LOGIN=1",
                          MatchesRegex("JSESSIONID=[0-9a-f]{32}")));
  EXPECT_EQ(puts[0].body, kRouteBody);
}

TEST(DxtradeAccount, LiveAccountGuardBothWays) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim();
  // A platform that names no current account, and no account in the file: nothing to switch
  // to, and nothing known to be a paper account.
  auto anonymous = run.start_sim(R"({"announceCurrentAccount": false})");
  ASSERT_TRUE(sim->running());
  ASSERT_TRUE(anonymous->running());
  const std::string guarded = run.write_config(sim->base_url(), AccountSection{"9120003", false});
  const std::string allowed = run.write_config(sim->base_url(), AccountSection{"9120003", true});
  const std::string unknown = run.write_config(anonymous->base_url(), AccountSection{});

  auto refused = std::async(std::launch::async, [&] { return run.cli(guarded, "status"); });
  auto passed = std::async(std::launch::async, [&] { return run.cli(allowed, "status"); });
  auto nobody = std::async(std::launch::async, [&] { return run.cli(unknown, "accounts"); });

  ProcessResult r = refused.get();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, connecting_line(sim->base_url()) +
                       "Connection failed: live account guard: account 9120003 is not a paper "
                       "account (paperMoney=Some(false)). Set allow_live = true to trade on live "
                       "accounts.\n");
  EXPECT_EQ(r.exit_status, 1);

  r = passed.get();
  EXPECT_EQ(r.out,
            "=== Account Status ===\n"
            "Account:  9120003 (LIVE-9120003)\n"
            "Type:     Live\n"
            "Currency: USD\n"
            "\n"
            "--- Metrics ---\n"
            "Equity:               9180.44\n"
            "Cash Balance:         5120.44\n"
            "Available Funds:      5120.44\n"
            "Open P&L:               30.20\n"
            "Initial Margin:       2025.60\n"
            "\n"
            "Positions: 1\n"
            "Orders:    0\n");
  EXPECT_EQ(r.err, connecting_line(sim->base_url()));
  EXPECT_EQ(r.exit_status, 0);
  // Both runs switched (the guard comes after the switch); the live account has its route.
  EXPECT_THAT(sim->requested_paths(), Not(Contains(HasSubstr("userSettings"))));
  EXPECT_EQ(sim->requests("POST", "/api/accounts/switch").size(), 2u);

  r = nobody.get();
  EXPECT_EQ(r.out, "");
  // Not the guard's refusal: allow_live is no answer to an account the platform never named.
  EXPECT_EQ(r.err, connecting_line(anonymous->base_url()) +
                       "Connection failed: WebSocket error: The platform's account list named no "
                       "current account: set the account's id under [account] to choose one\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_THAT(anonymous->requested_paths(),
              ElementsAre("GET /", "POST /api/auth/login", "GET /client/connector"));
}

TEST(DxtradeAccount, RefusedSwitchIsReportedAndConnectingGoesOn) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  // Starting on the account without a stock route, so that a request follows the switch.
  auto refusing = run.start_sim(
      R"({"currentAccount": "9120002",
          "rules": [{"method": "POST", "path": "/api/accounts/switch", "status": 403,
          "body": "account locked", "setCookies": ["DXT_REFUSED=1; Path=/"]}]})");
  auto silent = run.start_sim(
      R"({"rules": [{"method": "POST", "path": "/api/accounts/switch", "closeConnection": true}]})");
  ASSERT_TRUE(refusing->running());
  ASSERT_TRUE(silent->running());
  // No account is configured in either file, yet a switch is still sent, to the account the
  // platform announces as current.
  const std::string refusing_config = run.write_config(refusing->base_url());
  const std::string silent_config = run.write_config(silent->base_url());

  // This run goes on in the background while the other one is checked, since the two use different
  // simulators; its result is collected at the end.
  auto no_answer = std::async(std::launch::async, [&] { return run.cli(silent_config, "status"); });
  ProcessResult r = run.cli(refusing_config, "status");
  EXPECT_EQ(r.out, kSecondAccountStatus);
  // The refusal is reported with its status and the text of the answer, but the exit status below
  // is still 0.
  EXPECT_EQ(r.err, connecting_line(refusing->base_url()) +
                       "[auth] switch_account got 403 for account 9120002: account locked\n");
  EXPECT_EQ(r.exit_status, 0);
  // One push connection only: a refused switch does not lead to a second one. Connecting goes on
  // to the route setting.
  EXPECT_THAT(refusing->requested_paths(),
              ElementsAre("GET /", "POST /api/auth/login", "GET /client/connector",
                          "POST /api/accounts/switch", "PUT /api/userSettings"));
  // The refusal's cookies are kept all the same.
  const auto puts = refusing->requests("PUT", "/api/userSettings");
  ASSERT_EQ(puts.size(), 1u);
  // The cookie was set by the 403 answer itself, and the request after it already carries it.
  EXPECT_THAT(cookie_pairs(*puts[0].header("Cookie")), Contains("DXT_REFUSED=1"));

  // A switch that gets no answer at all ends connecting.
  r = no_answer.get();
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith(connecting_line(silent->base_url()) + "Connection failed: HTTP error: "));
  // Two newlines, the connecting line and the failure. The wording of the failure belongs to the
  // HTTP client, so the count is what shows that nothing else was printed.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_EQ(r.exit_status, 1);
}

// An [account] id the platform refuses to switch to: the session goes on with the platform's
// current account, its reports print with a warning, and no order of any kind reaches it, not
// even a cancel or a close.
TEST(DxtradeAccount, AnUnavailableConfiguredAccountPrintsReportsButSendsNoOrder) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  const std::string warning = "Warning: the configured account 9999999 is not available; showing 9120001\n";
  const std::string refusal =
      "Not sent: the configured account 9999999 is not available; this session is on 9120001\n";
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(sim->base_url(), AccountSection{"9999999", std::nullopt});

  ProcessResult report = run.cli(config, "positions");
  EXPECT_EQ(report.exit_status, 0) << report.err;
  EXPECT_THAT(report.out, HasSubstr("AAPL"));
  EXPECT_THAT(report.err, StartsWith(connecting_line(sim->base_url())));
  EXPECT_THAT(report.err, ::testing::EndsWith(warning));

  const std::vector<std::vector<std::string>> commands = {
      {"place", "AAPL", "BUY", "5", "--price", "170"},
      {"place", "AAPL", "BUY", "5", "--type", "STOP", "--stop-price", "190"},
      {"place", "AAPL", "BUY", "5", "--price", "170", "--stop-loss", "160", "--take-profit", "180"},
      {"modify", "9120001", "7730001", "--price", "150"},
      {"protect", "P-9120001-1001", "AAPL", "--stop-loss", "150"},
      {"cancel", "9120001", "7730001"},
      {"cancel-all"},
      {"close", "P-9120001-1001", "AAPL"},
  };
  // Each run waits out the refused switch; they run side by side.
  std::vector<std::future<ProcessResult>> runs;
  for (auto args : commands) {
    args.push_back("--yes");
    runs.push_back(std::async(std::launch::async, [&run, &config, args] { return run.cli_args(config, args); }));
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::string shown;
    for (const auto& a : commands[i]) shown += a + " ";
    SCOPED_TRACE(shown);
    ProcessResult r = runs[i].get();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(warning));
    EXPECT_THAT(r.err, ::testing::EndsWith(refusal));
  }
  for (const auto& path : sim->requested_paths()) {
    EXPECT_THAT(path, AllOf(Not(HasSubstr("/api/orders")), Not(HasSubstr("/api/positions")),
                            Not(HasSubstr("/api/prospectiveMetrics"))));
  }
}

// The session starts on the account without a stock route, and the start page has no CSRF
// token: every request after the login carries an empty one.
TEST(DxtradeAccount, StockRouteByPutThenPostThenWarnings) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto put_refused = run.start_sim(
      R"({"csrf": {"meta": false}, "currentAccount": "9120002",
          "rules": [{"method": "PUT", "path": "/api/userSettings", "status": 405, "body": "no PUT here"}]})");
  auto both_refused = run.start_sim(
      R"({"currentAccount": "9120002",
          "rules": [{"method": "PUT", "path": "/api/userSettings", "status": 405, "body": "no PUT here"},
                    {"method": "POST", "path": "/api/userSettings", "status": 500, "body": "settings store down"}]})");
  ASSERT_TRUE(put_refused->running());
  ASSERT_TRUE(both_refused->running());
  const std::string put_config = run.write_config(put_refused->base_url());
  const std::string both_config = run.write_config(both_refused->base_url());

  // The run with both requests refused goes on in the background and is checked last.
  auto warned = std::async(std::launch::async, [&] { return run.cli(both_config, "status"); });
  ProcessResult r = run.cli(put_config, "status");
  EXPECT_EQ(r.out, kSecondAccountStatus);
  // The refused PUT leaves no trace for the user, because the POST after it stored the route.
  EXPECT_EQ(r.err, connecting_line(put_refused->base_url()));
  EXPECT_EQ(r.exit_status, 0);
  // The POST follows the PUT after its 405. There is one push connection here although the switch
  // was not refused: the session was on 9120002 already, unlike in the first test, where the
  // account changed.
  EXPECT_THAT(put_refused->requested_paths(),
              ElementsAre("GET /", "POST /api/auth/login", "GET /client/connector",
                          "POST /api/accounts/switch", "PUT /api/userSettings",
                          "POST /api/userSettings"));
  // An empty method selects requests of any method, here the PUT and then the POST.
  const auto settings = put_refused->requests("", "/api/userSettings");
  ASSERT_EQ(settings.size(), 2u);
  for (const auto& s : settings) {
    EXPECT_THAT(s.header_names(), ElementsAreArray(wire::kRouteSettingHeaders));
    // An empty value means the header is present without a token, which is not the same as being
    // absent.
    EXPECT_EQ(s.header("X-CSRF-Token"), "");
    EXPECT_EQ(s.body, kRouteBody);
  }
  // Names and values are the same, so the second attempt differs from the first in its method
  // alone.
  EXPECT_EQ(settings[0].headers, settings[1].headers);
  const auto switches = put_refused->requests("POST", "/api/accounts/switch");
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_THAT(switches[0].header_names(), ElementsAreArray(wire::kSwitchHeaders));
  EXPECT_EQ(switches[0].header("X-CSRF-Token"), "");
  // The login is the contrast: nullopt means that it has no such header at all.
  EXPECT_EQ(put_refused->requests("POST", "/api/auth/login").at(0).header("X-CSRF-Token"), std::nullopt);

  r = warned.get();
  EXPECT_EQ(r.out, kSecondAccountStatus);
  // The warning names the 500 of the last attempt, the POST, and does not mention the 405 before
  // it. A missing route is no reason to stop: the status is printed in full and the run ends with
  // 0.
  EXPECT_EQ(r.err, connecting_line(both_refused->base_url()) +
                       "[connect] WARNING: Could not set default stock route: HTTP status 500 "
                       "Internal Server Error for URL " +
                       both_refused->base_url() +
                       "/api/userSettings. Orders may be rejected.\n"
                       "[connect] Set the default STOCK route to SMART in the Didarizo web UI to "
                       "fix this.\n");
  EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
