#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellix_core
