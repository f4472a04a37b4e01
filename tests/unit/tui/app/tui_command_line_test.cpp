#include "app/tui_command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vellix_tui {
namespace {

std::variant<TuiArgs, ParseEnd> parse(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "vellix-tui");
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), "1.0");
}

TEST(TuiCommandLine, EachSymbolOptionTakesOneSymbol) {
  const auto args = parse({"--symbol", "AAPL", "--symbol", "MSFT", "--read-only"});
  ASSERT_TRUE(std::holds_alternative<TuiArgs>(args));
  EXPECT_EQ(std::get<TuiArgs>(args).symbols, (std::vector<std::string>{"AAPL", "MSFT"}));
  EXPECT_TRUE(std::get<TuiArgs>(args).read_only);

  // A second word after one --symbol is not a second symbol: it is a usage error.
  const auto list = parse({"--symbol", "AAPL", "MSFT"});
  ASSERT_TRUE(std::holds_alternative<ParseEnd>(list));
  EXPECT_EQ(std::get<ParseEnd>(list).status, 2);
}

TEST(TuiCommandLine, ClientIdTakesAWholeNumberOrIsAUsageError) {
  const auto given = parse({"--client-id", "77", "-c", "x.toml"});
  ASSERT_TRUE(std::holds_alternative<TuiArgs>(given));
  EXPECT_EQ(std::get<TuiArgs>(given).client_id, 77);
  const auto absent = parse({"--read-only"});
  ASSERT_TRUE(std::holds_alternative<TuiArgs>(absent));
  EXPECT_EQ(std::get<TuiArgs>(absent).client_id, std::nullopt);
  for (const char* bad : {"seven", "4294967296", "1.5", "-1", "2147483648"}) {
    SCOPED_TRACE(bad);
    const auto refused = parse({"--client-id", bad});
    ASSERT_TRUE(std::holds_alternative<ParseEnd>(refused));
    EXPECT_EQ(std::get<ParseEnd>(refused).status, 2);
  }
}

}  // namespace
}  // namespace vellix_tui
