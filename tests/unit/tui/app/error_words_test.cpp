// The message log's words for a broker failure come from its cause: an IBKR refusal, whose
// display says "config error", reads as what it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/error_words.hpp"

namespace vellix_tui {
namespace {

using vellix_core::Error;
using Cause = Error::Cause;

TEST(ErrorWords, TheLogSaysWhatHappenedAndKeepsTheCoresText) {
  struct Case {
    Error error;
    std::string line;
  };
  const std::vector<Case> cases = {
      {Error::config("Contract details failed: No security definition has been found for the request (code 200)",
                     Cause::not_found),
       "not found: Contract details failed: No security definition has been found for the request (code 200)"},
      {Error::config("Failed to cancel order: Cancel attempted when order is not in a cancellable state. (code 161)",
                     Cause::refused),
       "refused by the broker: Failed to cancel order: Cancel attempted when order is not in a cancellable "
       "state. (code 161)"},
      {Error::config("Failed to cancel order: TWS did not confirm the cancel of order 12 within 5 s", Cause::timed_out),
       "timed out: Failed to cancel order: TWS did not confirm the cancel of order 12 within 5 s"},
      {Error::config("IBKR client disconnected", Cause::disconnected), "disconnected: IBKR client disconnected"},
      {Error::config("Failed to connect to TWS/Gateway at gw:4001 (client_id=7): refused", Cause::unreachable),
       "broker unreachable: Failed to connect to TWS/Gateway at gw:4001 (client_id=7): refused"},
      {vellix_core::from_http_failure({401, "https://dx/api/orders/single", "expired"}),
       "session refused: HTTP 401 from https://dx/api/orders/single: expired"},
      {vellix_core::from_http_failure({422, "https://dx/api/orders/single", "{}"}),
       "refused by the broker: HTTP 422 from https://dx/api/orders/single: {}"},
      {Error::http("Short locate not supported", Cause::unsupported), "not supported: Short locate not supported"},
      // Only a failure about the configuration says so.
      {Error::config("Failed to load username from keyring: no secret is stored"),
       "config error: Failed to load username from keyring: no secret is stored"},
      {Error::live_account_guard("U1", false), Error::live_account_guard("U1", false).display()},
  };
  for (const auto& c : cases) EXPECT_EQ(log_words(c.error), c.line) << c.error.display();
}

}  // namespace
}  // namespace vellix_tui
