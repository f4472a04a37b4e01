// The supervised session's handle passes today's bars on to the current session, the symbol
// as asked, and refuses them at once while the link is down.
#include <gtest/gtest.h>

#include "connect/session_handle.hpp"

namespace vellix_core::reconnect {
namespace {

class BarsHandle : public broker::BrokerHandle {
 public:
  std::vector<std::string> asked;

  Result<std::vector<types::Bar>> today_bars(const std::string& symbol) override {
    asked.push_back(symbol);
    return std::vector<types::Bar>{types::Bar{1767175200, 189.1, 189.3, 189.0, 189.2, 100.0}};
  }
  Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                  std::optional<double>, const std::string&, const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    return std::string("sent");
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override {
    return std::string("cancelled");
  }
  Result<std::string> close_position(const std::string&, const std::string&) override {
    return std::string("closed");
  }
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<types::SymbolSuggest>{};
  }
  Result<types::Instrument> get_instrument_info(const std::string&) override { return types::Instrument{}; }
  Result<void> switch_account(const std::string&) override { return ok(); }
  std::string broker_name() const override { return "fake"; }
};

TEST(SessionHandle, TodayBarsGoToTheCurrentSessionAndAreRefusedWhileDown) {
  auto session = std::make_shared<BarsHandle>();
  SessionHandle handle(session);

  auto bars = handle.today_bars("AAPL");
  ASSERT_TRUE(bars) << bars.error().display();
  ASSERT_EQ(bars->size(), 1u);
  EXPECT_EQ((*bars)[0], (types::Bar{1767175200, 189.1, 189.3, 189.0, 189.2, 100.0}));
  EXPECT_EQ(session->asked, std::vector<std::string>{"AAPL"});

  handle.set_target(nullptr);
  auto down = handle.today_bars("AAPL");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().cause(), Error::Cause::disconnected);
  EXPECT_EQ(session->asked.size(), 1u);
}

}  // namespace
}  // namespace vellix_core::reconnect
