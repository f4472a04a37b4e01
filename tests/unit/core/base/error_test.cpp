#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vellix_core {
namespace {

TEST(ErrorDisplay, EveryCaseHasItsFixedText) {
  struct Case {
    Error error;
    const char* text;
  };
  const Case cases[] = {
      {Error::config("Cannot determine home directory"),
       "config error: Cannot determine home directory"},
      {Error::login("Login failed: {}"), "login failed: Login failed: {}"},
      {Error::http("Short locate not supported"), "HTTP error: Short locate not supported"},
      {Error::websocket("closed"), "WebSocket error: closed"},
      {Error::json("duplicate field `a`"), "JSON error: duplicate field `a`"},
      {Error::io("Failed to read JSON: x"), "IO error: Failed to read JSON: x"},
      {Error::live_account_guard("unknown", std::nullopt),
       "live account guard: account unknown is not a paper account (paperMoney=None). "
       "Set allow_live = true to trade on live accounts."},
      {Error::live_account_guard("ACC1", true),
       "live account guard: account ACC1 is not a paper account (paperMoney=Some(true)). "
       "Set allow_live = true to trade on live accounts."},
      {Error::live_account_guard("ACC2", false),
       "live account guard: account ACC2 is not a paper account (paperMoney=Some(false)). "
       "Set allow_live = true to trade on live accounts."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(ErrorFromHttpFailure, StatusFailureNamesCodeUrlAndBody) {
  Error e = from_http_failure({404, "https://demo.example/api/x", ""});
  EXPECT_EQ(e.kind(), ErrorKind::Http);
  EXPECT_EQ(e.display(), "HTTP error: HTTP 404 from https://demo.example/api/x: ");
  EXPECT_EQ(from_http_failure({500, "https://h/p", "{\"e\":1}"}).display(),
            "HTTP error: HTTP 500 from https://h/p: {\"e\":1}");
}

TEST(ErrorFromHttpFailure, TransportFailureIsTheClientsOwnText) {
  Error e = from_http_failure({std::nullopt, "https://h/", "Could not resolve host: h"});
  EXPECT_EQ(e.display(), "HTTP error: Could not resolve host: h");
}

// The cause is apart from the kind: a default per kind, another where the site knows better,
// and neither changes the display text.
TEST(ErrorCause, DefaultsPerKindAndSetCausesLeaveTheTextAlone) {
  using Cause = Error::Cause;
  EXPECT_EQ(Error::config("x").cause(), Cause::configuration);
  EXPECT_EQ(Error::login("x").cause(), Cause::session);
  EXPECT_EQ(Error::json("x").cause(), Cause::malformed);
  EXPECT_EQ(Error::io("x").cause(), Cause::io);
  EXPECT_EQ(Error::live_account_guard("A", false).cause(), Cause::configuration);

  const Error lost = Error::config("IBKR client disconnected", Cause::disconnected);
  EXPECT_EQ(lost.display(), "config error: IBKR client disconnected");
  EXPECT_EQ(Error::config("IBKR client disconnected").with_cause(Cause::disconnected), lost);
  EXPECT_NE(Error::config("IBKR client disconnected"), lost);  // equal values share the cause too
  EXPECT_EQ(lost.with_cause(Cause::timed_out).display(), lost.display());
  EXPECT_EQ(lost.with_cause(Cause::timed_out).kind(), ErrorKind::Config);
}

TEST(ErrorCause, EveryCauseHasItsOwnStableName) {
  using Cause = Error::Cause;
  const std::vector<std::pair<Cause, std::string_view>> names = {
      {Cause::disconnected, "disconnected"}, {Cause::unreachable, "unreachable"},
      {Cause::refused, "refused"},           {Cause::timed_out, "timed_out"},
      {Cause::invalid_input, "invalid_input"}, {Cause::not_found, "not_found"},
      {Cause::unsupported, "unsupported"},   {Cause::configuration, "configuration"},
      {Cause::session, "session"},           {Cause::server_error, "server_error"},
      {Cause::io, "io"},                     {Cause::malformed, "malformed"},
  };
  for (const auto& [cause, name] : names) EXPECT_EQ(cause_name(cause), name);
}

TEST(ErrorFromHttpFailure, TheStatusGivesTheCause) {
  using Cause = Error::Cause;
  const std::vector<std::pair<long, Cause>> cases = {
      {401, Cause::session},   {403, Cause::session},      {400, Cause::refused},
      {409, Cause::refused},   {422, Cause::refused},      {404, Cause::not_found},
      {410, Cause::not_found}, {408, Cause::timed_out},    {504, Cause::timed_out},
      {501, Cause::unsupported}, {500, Cause::server_error}, {503, Cause::server_error},
  };
  for (const auto& [status, cause] : cases) {
    EXPECT_EQ(from_http_failure({status, "https://h/", ""}).cause(), cause) << status;
  }
  EXPECT_EQ(from_http_failure({std::nullopt, "https://h/", "no route"}).cause(), Cause::io);
}

}  // namespace
}  // namespace vellix_core
