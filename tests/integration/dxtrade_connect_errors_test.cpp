// DXtrade connecting that fails before the session is ready: missing credentials, refused or
// broken logins, HTTP errors and a push channel that cannot be opened. Each failure must be
// the one line "Connection failed: ..." with the exact text, and nothing after it is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;

// Runs the status command first with no login stored, then once per table row. Each run is checked
// from four sides: empty standard output, exit status 1, the text on standard error, and the
// requests the simulator logged.
TEST(DxtradeConnectErrors, EachFailureIsOneLineAndEndsTheExchange) {
  // A true result ends the body here, so nothing below runs in this process.
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;

  {
    // A fresh credential store and a file without the login: nothing to log in with, and
    // the platform is never asked.
    auto sim = run.start_sim();
    ASSERT_TRUE(sim->running());
    ProcessResult r = run.cli(run.write_config(sim->base_url(), {}, "", ""), "status");
    EXPECT_EQ(r.out, "");
    // The connecting line comes first even here, so it is printed before the credential lookup
    // fails. The adjacent literals join into one line, and only the last one ends it.
    EXPECT_EQ(r.err, vellix_test::connecting_line(sim->base_url()) +
                         "Connection failed: config error: Failed to load username from keyring: "
                         "no secret is stored in the credential store for service \"vellix\" and "
                         "user name \"username\"\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(sim->requests().empty());
  }

  // One table row: the simulator's scenario, the failure text it must lead to, and the requests it
  // may cause.
  struct Case {
    const char* name;
    std::string scenario;
    // The text after "Connection failed: "; "{base}" stands for the base URL.
    std::string failure;
    // Prefix is for the row whose text ends in the JSON reader's own message, which is not pinned
    // here.
    enum class Match { exact, prefix } match;
    // The list is compared whole, so a repeated or additional request fails the row just as a
    // missing one does.
    std::vector<std::string> paths;  // what reached the platform, in order
  };
  const std::vector<std::string> start_only = {"GET /"};
  const std::vector<std::string> through_login = {"GET /", "POST /api/auth/login"};
  // Rows follow the order of connecting: login answers, HTTP errors, then the push channel. A
  // login answer with status 200 still fails unless its flag is a JSON true, so the text "true"
  // and the body [] are both refused and quoted back. In the redirect row the connector path
  // appears four times: the first request plus the three redirects that are followed, the next one
  // being over the limit.
  const std::vector<Case> cases = {
      {"wrong password", R"({"credentials": {"password": "not-the-demo-password"}})",
       "login failed: Login failed: {\n"
       "  \"loginInfoTO\": {\n"
       "    \"successful\": false,\n"
       "    \"errorCode\": \"INVALID_CREDENTIALS\",\n"
       "    \"message\": \"Invalid username or password\",\n"
       "    \"passwordExpired\": false\n"
       "  }\n"
       "}",
       Case::Match::exact, through_login},
      {"success flag as text",
       R"({"rules": [{"method": "POST", "path": "/api/auth/login", "status": 200,
           "contentType": "application/json", "body": "{\"loginInfoTO\":{\"successful\":\"true\"}}"}]})",
       "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": \"true\"\n  }\n}",
       Case::Match::exact, through_login},
      {"login answer without the flag",
       R"({"rules": [{"method": "POST", "path": "/api/auth/login", "status": 200,
           "contentType": "application/json", "body": "[]"}]})",
       "login failed: Login failed: []", Case::Match::exact, through_login},
      {"start page 500",
       R"({"rules": [{"method": "GET", "path": "/", "status": 500, "body": "maintenance window"}]})",
       "HTTP error: HTTP 500 from {base}: maintenance window", Case::Match::exact, start_only},
      {"login 500",
       R"({"rules": [{"method": "POST", "path": "/api/auth/login", "status": 500,
           "contentType": "application/json", "body": "{\"error\":\"internal\"}"}]})",
       "HTTP error: HTTP 500 from {base}/api/auth/login: {\"error\":\"internal\"}",
       Case::Match::exact, through_login},
      {"login 404 without body",
       R"({"rules": [{"method": "POST", "path": "/api/auth/login", "status": 404}]})",
       "HTTP error: HTTP 404 from {base}/api/auth/login: ", Case::Match::exact, through_login},
      {"login answer not JSON",
       R"({"rules": [{"method": "POST", "path": "/api/auth/login", "status": 200,
           "contentType": "text/html", "body": "<html>maintenance</html>"}]})",
       "IO error: Failed to read JSON: ", Case::Match::prefix, through_login},
      // The login goes out on the start page's kept connection; sent once only, as any POST.
      {"login without answer",
       R"({"rules": [{"method": "POST", "path": "/api/auth/login", "closeConnection": true}]})",
       "HTTP error: Connection closed without an answer; the request was not sent again, as the "
       "server may have received it",
       Case::Match::exact, through_login},
      {"upgrade refused", R"({"push": {"upgrade": "refuse"}})",
       "WebSocket error: WebSocket upgrade refused: HTTP 403 Forbidden", Case::Match::exact,
       {"GET /", "POST /api/auth/login", "GET /client/connector"}},
      {"upgrade redirected forever", R"({"push": {"upgrade": "redirect-loop"}})",
       "WebSocket error: WebSocket upgrade refused: too many redirects (more than 3)",
       Case::Match::exact,
       {"GET /", "POST /api/auth/login", "GET /client/connector", "GET /client/connector",
        "GET /client/connector", "GET /client/connector"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own simulator, so the request log checked below holds this row's requests
    // only.
    auto sim = run.start_sim(c.scenario);
    // A failed ASSERT leaves the whole test, so later rows do not run either.
    ASSERT_TRUE(sim->running());
    const std::string base = sim->base_url();
    // Works on a copy, because the rows are const and the address is known only once the simulator
    // runs.
    std::string failure = c.failure;
    // Replaces each "{base}", six characters long, and searches again from the start. This ends
    // because the inserted address does not contain the placeholder itself.
    for (std::size_t at = failure.find("{base}"); at != std::string::npos; at = failure.find("{base}")) {
      failure.replace(at, 6, base);
    }

    ProcessResult r = run.cli(run.write_config(base), "status");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
    // Both kinds of match share this start. The final newline is added only for exact rows, as a
    // prefix row has more text before it.
    const std::string expected = vellix_test::connecting_line(base) + "Connection failed: " + failure;
    if (c.match == Case::Match::exact) {
      EXPECT_EQ(r.err, expected + "\n");
    } else {
      EXPECT_THAT(r.err, StartsWith(expected));
      // One newline belongs to the connecting line and one to the failure, so a parser message
      // spread over several lines would be caught here.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    EXPECT_THAT(sim->requested_paths(), ElementsAreArray(c.paths));
    // Matters most for the prefix row, where the rest of the text is not compared and a leaked
    // password would otherwise go unnoticed.
    EXPECT_EQ(r.err.find(vellix_test::kDemoPassword), std::string::npos);
  }
}

}  // namespace
