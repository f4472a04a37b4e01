#include "broker/live_account_guard.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using vellix_core::Error;
using vellix_core::broker::check_live_account;
using vellix_core::types::Account;

Account account(std::optional<bool> paper) {
  Account a;
  a.id = "9120001";
  a.paper = paper;
  return a;
}

TEST(LiveAccountGuard, OnlyAKnownPaperAccountPassesUnlessLiveIsAllowed) {
  struct Case {
    const char* name;
    std::optional<Account> current;
    bool allow_live;
    std::optional<Error> refusal;
  };
  const Case cases[] = {
      {"paper", account(true), false, std::nullopt},
      {"live", account(false), false, Error::live_account_guard("9120001", false)},
      // No paper flag is no evidence of paper money: taken as live.
      {"flag absent", account(std::nullopt), false, Error::live_account_guard("9120001", std::nullopt)},
      {"no current account", std::nullopt, false, Error::live_account_guard("unknown", std::nullopt)},
      {"live allowed", account(false), true, std::nullopt},
      {"unknown allowed", std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = check_live_account(c.current, c.allow_live);
    if (!c.refusal) {
      EXPECT_TRUE(result.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), *c.refusal) << c.name;
  }
  EXPECT_EQ(check_live_account(account(std::nullopt), false).error().display(),
            "live account guard: account 9120001 is not a paper account (paperMoney=None). Set "
            "allow_live = true to trade on live accounts.");
}

}  // namespace
