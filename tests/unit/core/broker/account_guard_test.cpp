// The configured-account guard: every order operation refused before the adapter sees it
// while the session is on another account, reads passing, and a re-check that clears it
// without stacking a second guard.
#include <gtest/gtest.h>

#include <functional>

#include "broker/account_guard.hpp"

namespace vellix_core::broker {
namespace {

// Counts what reaches the adapter.
class CountingHandle : public BrokerHandle {
 public:
  int orders = 0;
  int reads = 0;

  Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                  std::optional<double>, const std::string&,
                                  const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    return text();
  }
  Result<OrderAnswer> place_ticket(const types::OrderTicket&) override { return answer(); }
  Result<OrderAnswer> modify_order(const std::string&, const std::string&,
                                   const types::OrderChange&) override {
    return answer();
  }
  Result<OrderAnswer> protect_position(const std::string&, const std::string&,
                                       const types::ProtectionChange&) override {
    return answer();
  }
  Result<CancelAllAnswer> cancel_all_orders(const std::optional<std::string>&) override {
    ++orders;
    return CancelAllAnswer{};
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override { return text(); }
  Result<std::string> close_position(const std::string&, const std::string&) override { return text(); }
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string&) override {
    ++reads;
    return std::vector<types::SymbolSuggest>{};
  }
  Result<types::Instrument> get_instrument_info(const std::string&) override {
    ++reads;
    return types::Instrument{};
  }
  Result<void> switch_account(const std::string&) override { return ok(); }
  Result<std::vector<types::Position>> get_positions() override {
    ++reads;
    return std::vector<types::Position>{};
  }
  Result<std::vector<types::Bar>> today_bars(const std::string&) override {
    ++reads;
    return std::vector<types::Bar>{types::Bar{}};
  }
  std::string broker_name() const override { return "counting"; }

 private:
  Result<std::string> text() {
    ++orders;
    return std::string("sent");
  }
  Result<OrderAnswer> answer() {
    ++orders;
    return OrderAnswer{};
  }
};

types::Account account(const std::string& id) {
  types::Account a;
  a.id = id;
  return a;
}

state::AppState on_account(std::optional<std::string> id) {
  state::AppState state;
  std::optional<types::Account> current;
  if (id) current = account(*id);
  state.apply(event::Accounts{{account("9120001"), account("9120002")}, current});
  return state;
}

// Each order operation, answering its error when it failed.
using Operation = std::function<std::optional<Error>(BrokerHandle&)>;
template <typename R>
std::optional<Error> failure(const R& r) {
  if (r) return std::nullopt;
  return r.error();
}
const std::vector<std::pair<const char*, Operation>> kOrderOperations = {
    {"place_order",
     [](BrokerHandle& h) {
       return failure(h.place_order("AAPL", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt,
                                    std::nullopt));
     }},
    {"place_ticket", [](BrokerHandle& h) { return failure(h.place_ticket(types::OrderTicket{})); }},
    {"modify_order",
     [](BrokerHandle& h) { return failure(h.modify_order("9120001", "7740001", types::OrderChange{})); }},
    {"protect_position",
     [](BrokerHandle& h) {
       return failure(h.protect_position("P-1", "AAPL", types::ProtectionChange{}));
     }},
    {"cancel_all_orders", [](BrokerHandle& h) { return failure(h.cancel_all_orders(std::nullopt)); }},
    {"cancel_order", [](BrokerHandle& h) { return failure(h.cancel_order("9120001", "7740001")); }},
    {"close_position", [](BrokerHandle& h) { return failure(h.close_position("P-1", "AAPL")); }},
    {"close_position_checked",
     [](BrokerHandle& h) { return failure(h.close_position_checked("P-1", "AAPL")); }},
};

TEST(AccountGuard, MismatchOnlyWhenAnAccountIsConfiguredAndTheSessionIsOnAnother) {
  EXPECT_EQ(find_account_mismatch(std::nullopt, on_account("9120001")), std::nullopt);
  EXPECT_EQ(find_account_mismatch("9120001", on_account("9120001")), std::nullopt);
  EXPECT_EQ(find_account_mismatch("9999999", on_account("9120001")),
            (AccountMismatch{"9999999", "9120001"}));
  // No current account named: the session cannot be shown to be on the configured one.
  EXPECT_EQ(find_account_mismatch("9120001", on_account(std::nullopt)),
            (AccountMismatch{"9120001", "unknown"}));
  EXPECT_EQ(account_warning_line(AccountMismatch{"9999999", "9120001"}),
            "Warning: the configured account 9999999 is not available; showing 9120001");
}

TEST(AccountGuard, EveryOrderOperationRefusedBeforeTheAdapterWhileReadsPass) {
  auto inner = std::make_shared<CountingHandle>();
  BrokerSession session{on_account("9120001"), inner, nullptr, {}, std::nullopt, nullptr, std::nullopt};
  guard_configured_account(session, std::string("9999999"));
  ASSERT_EQ(session.account_mismatch, (AccountMismatch{"9999999", "9120001"}));

  for (const auto& [name, operation] : kOrderOperations) {
    auto refused = operation(*session.handle);
    ASSERT_TRUE(refused) << name;
    EXPECT_EQ(refused->kind(), ErrorKind::AccountNotAvailable) << name;
    EXPECT_EQ(refused->display(),
              "Not sent: the configured account 9999999 is not available; this session is on 9120001")
        << name;
  }
  EXPECT_EQ(inner->orders, 0);

  EXPECT_TRUE(session.handle->get_positions());
  EXPECT_TRUE(session.handle->get_instrument_info("AAPL"));
  EXPECT_TRUE(session.handle->search_symbol("AA"));
  auto bars = session.handle->today_bars("AAPL");
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->size(), 1u);
  EXPECT_EQ(inner->reads, 4);
  EXPECT_EQ(session.handle->broker_name(), "counting");
}

TEST(AccountGuard, ARecheckOnTheConfiguredAccountLetsOrdersThroughAndOneOnAnotherStopsThem) {
  auto inner = std::make_shared<CountingHandle>();
  BrokerSession session{on_account("9120002"), inner, nullptr, {}, std::nullopt, nullptr, std::nullopt};
  guard_configured_account(session, std::string("9120001"));
  const std::shared_ptr<BrokerHandle> guard = session.handle;
  ASSERT_TRUE(session.account_mismatch);

  // After a re-login that landed on the configured account, the same guard lets orders by.
  session.state = on_account("9120001");
  guard_configured_account(session, std::string("9120001"));
  EXPECT_EQ(session.handle, guard);
  EXPECT_EQ(session.account_mismatch, std::nullopt);
  for (const auto& [name, operation] : kOrderOperations) EXPECT_FALSE(operation(*session.handle)) << name;
  EXPECT_EQ(inner->orders, static_cast<int>(kOrderOperations.size()));

  // And one that landed elsewhere stops them again.
  session.state = on_account("9120002");
  guard_configured_account(session, std::string("9120001"));
  EXPECT_EQ(session.handle, guard);
  EXPECT_TRUE(kOrderOperations.front().second(*session.handle));
  EXPECT_EQ(inner->orders, static_cast<int>(kOrderOperations.size()));
}

}  // namespace
}  // namespace vellix_core::broker
