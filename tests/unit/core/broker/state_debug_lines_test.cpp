// The "[state]" debug lines: their exact texts with VELLIX_DEBUG set, and silence without it.
//
// The state reads VELLIX_DEBUG once, at its first debug check, so this binary sets it before
// any test runs. The silent case needs a fresh process: it re-runs this binary without it.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broker/state.hpp"
#include "support/state_fixtures.hpp"

namespace vellix_core::state {
namespace {

using namespace testing_support;

constexpr const char* kQuietChildMarker = "VELLIX_STATE_TEST_QUIET_CHILD";

bool in_quiet_child() { return std::getenv(kQuietChildMarker) != nullptr; }

class DebugSwitch : public ::testing::Environment {
 public:
  void SetUp() override {
    if (in_quiet_child()) {
      ::unsetenv("VELLIX_DEBUG");
    } else {
      ::setenv("VELLIX_DEBUG", "1", 1);
    }
  }
};

[[maybe_unused]] auto* const debug_switch =
    ::testing::AddGlobalTestEnvironment(new DebugSwitch);

struct LineCase {
  const char* name;
  std::vector<broker::BrokerEvent> before;  // applied before stderr is captured
  broker::BrokerEvent event;
  std::string expected;
};

std::string captured_lines(const LineCase& c) {
  AppState s;
  for (const auto& e : c.before) s.apply(e);
  ::testing::internal::CaptureStderr();
  s.apply(c.event);
  return ::testing::internal::GetCapturedStderr();
}

types::AccountMetrics figures() {
  types::AccountMetrics m;
  m.equity = 1000.0;
  m.stockBuyingPower = 2500.5;
  m.dayClosedPl = -3.25;
  return m;
}

types::Instrument with_fields(types::Instrument i, std::map<std::string, std::string> fields) {
  i.additionalFields = std::move(fields);
  return i;
}

std::vector<LineCase> line_cases() {
  return {
      {"first account list applies buffers",
       {ev::Orders{"A", {order("1"), order("2")}}, ev::Positions{"A", {position("AAPL")}},
        ev::Orders{"B", {order("3")}}},
       accounts({"A", "B"}, "A"),
       "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
       "[state] Account changed — metrics_cached=false\n"
       "[state] Applying 1 buffered positions for account A\n"
       "[state] Applying 2 buffered orders for account A\n"},
      {"same account list again",
       {accounts({"A", "B"}, "A")},
       accounts({"A", "B", "C"}, "A"),
       "[state] ACCOUNTS: old_current=Some(\"A\") new_current=Some(\"A\") available=3\n"},
      {"account list changes to a cached account",
       {accounts({"A", "B"}, "A"), ev::AccountMetrics{figures(), "B"}},
       accounts({"A", "B"}, "B"),
       "[state] ACCOUNTS: old_current=Some(\"A\") new_current=Some(\"B\") available=2\n"
       "[state] Account changed — metrics_cached=true\n"},
      {"account list without current account",
       {accounts({"A"}, "A")},
       accounts({}, std::nullopt),
       "[state] ACCOUNTS: old_current=Some(\"A\") new_current=None available=0\n"
       "[state] Account changed — metrics_cached=false\n"},
      {"switch to unknown account",
       {accounts({"A"}, "A")},
       ev::AccountSwitched{"Z"},
       "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Z\n"
       "[state] ACCOUNT_SWITCHED: account Z not found in accounts list\n"},
      {"switch to the same account",
       {accounts({"A", "B"}, "A")},
       ev::AccountSwitched{"A"},
       "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=A\n"
       "[state] Switched to account A, same=true, metrics_cached=false\n"},
      {"switch before any current account",
       {accounts({"A", "B"}, std::nullopt), ev::AccountMetrics{figures(), "B"}},
       ev::AccountSwitched{"B"},
       "[state] ACCOUNT_SWITCHED: old=None new=B\n"
       "[state] Switched to account B, same=false, metrics_cached=true\n"},
      {"metrics of the current account",
       {accounts({"A"}, "A")},
       ev::AccountMetrics{figures(), "A"},
       "[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"A\") matches=true\n"
       "[state] Metrics values: equity=Some(1000.0) bp=Some(2500.5) openPl=None "
       "dayRpl=Some(-3.25)\n"},
      {"metrics of another account",
       {accounts({"A"}, "A")},
       ev::AccountMetrics{figures(), "B\"x"},
       "[state] ACCOUNT_METRICS accountId=\"B\\\"x\" current=Some(\"A\") matches=false\n"},
      {"metrics with empty id and no current account",
       {},
       ev::AccountMetrics{types::AccountMetrics{}, ""},
       "[state] ACCOUNT_METRICS accountId=\"\" current=None matches=true\n"
       "[state] Metrics values: equity=None bp=None openPl=None dayRpl=None\n"},
      {"orders write nothing", {}, ev::Orders{"A", {order("1")}}, ""},
      {"positions write nothing", {accounts({"A"}, "A")}, ev::Positions{"A", {}}, ""},
      {"instruments, one line each",
       {},
       ev::Instruments{{with_fields(instrument("1", "AAPL"), {{"exchange", "NASDAQ"}, {"cusip", "0378"}}),
                        instrument("2", std::nullopt)}},
       "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"cusip\": \"0378\", "
       "\"exchange\": \"NASDAQ\"})\n"
       "[state] INSTRUMENT sym=None additionalFields=None\n"},
      {"price update",
       {},
       ev::PriceUpdate{quote("AAPL", 189.5, std::nullopt, 190.0)},
       "[state] PRICE_UPDATE symbol=AAPL bid=Some(189.5) ask=None last=Some(190.0)\n"},
      {"short-locate destinations",
       {},
       ev::ShortLocateDestinations{{"LOC1", "LOC \"2\""}},
       "[state] SHORT_LOCATE_DESTINATIONS: [\"LOC1\", \"LOC \\\"2\\\"\"]\n"},
      {"no short-locate destinations", {}, ev::ShortLocateDestinations{{}},
       "[state] SHORT_LOCATE_DESTINATIONS: []\n"},
      {"short-locate update",
       {},
       ev::ShortLocateUpdate{locate("L1", types::ShortLocateStatus::Quoted)},
       "[state] SHORT_LOCATE_UPDATE: id=L1 symbol=GME status=Quoted\n"},
      {"default routes",
       {},
       ev::DefaultRoutes{{{"A", {{"STOCK", "SMART"}, {"OPTION", "CBOE"}}}, {"B", {}}}},
       "[state] DEFAULT_ROUTES: {\"A\": {\"OPTION\": \"CBOE\", \"STOCK\": \"SMART\"}, \"B\": {}}\n"},
      {"heartbeat writes nothing", {}, ev::Heartbeat{}, ""},
  };
}

TEST(StateDebugLines, ExactTexts) {
  if (in_quiet_child()) GTEST_SKIP() << "runs with VELLIX_DEBUG set only";
  for (const auto& c : line_cases()) {
    EXPECT_EQ(captured_lines(c), c.expected) << c.name;
  }
}

// Run only inside the child started below, where VELLIX_DEBUG is unset from the start.
TEST(StateQuietChild, WritesNothingWithoutTheSwitch) {
  if (!in_quiet_child()) GTEST_SKIP() << "runs in the child process of WithoutVellixDebug";
  for (const auto& c : line_cases()) {
    EXPECT_EQ(captured_lines(c), "") << c.name;
  }
}

TEST(StateDebugLines, WithoutVellixDebugNothingIsWritten) {
  if (in_quiet_child()) GTEST_SKIP();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "env -u VELLIX_DEBUG " + std::string(kQuietChildMarker) + "=1 '" +
                              self + "' --gtest_filter=StateQuietChild.* 2>&1";
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  std::array<char, 4096> chunk{};
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), child)) output.append(chunk.data(), n);
  const int status = ::pclose(child);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

}  // namespace
}  // namespace vellix_core::state
