// The watchlist written back into the user's own file: only its array changes, whatever stands
// around it, and a file the edit cannot prove it kept is refused rather than written.
#include "config/watchlist_line.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vellix_core::config {
namespace {

using ::testing::HasSubstr;

constexpr const char* kBroker = "[broker]\nbase_url = \"https://dx.example\"  # the platform\n";

TEST(WatchlistLine, OnlyTheArrayChanges) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::string> symbols;
    std::string after;
  };
  const std::string broker = kBroker;
  const std::vector<Case> cases = {
      {"one line, comments and other keys around it",
       broker + "# my screen\n[tui]\nrefresh_ms = 250\nwatchlist = [\"AAPL\", \"MSFT\", \"TSLA\"]  # morning\n"
                "theme = \"dark\"\n",
       {"AAPL", "TSLA"},
       broker + "# my screen\n[tui]\nrefresh_ms = 250\nwatchlist = [\"AAPL\", \"TSLA\"]  # morning\n"
                "theme = \"dark\"\n"},
      {"a multi-line array with comments and brackets in them becomes one line",
       broker + "[tui]\nwatchlist = [\n  \"AAPL\",  # held [long]\n  \"MSFT\",\n]\nrefresh_ms = 100\n",
       {"MSFT"},
       broker + "[tui]\nwatchlist = [\"MSFT\"]\nrefresh_ms = 100\n"},
      {"the last symbol removed",
       broker + "[tui]\nwatchlist=[\"AAPL\"]\n",
       {},
       broker + "[tui]\nwatchlist=[]\n"},
      {"no watchlist line: one under [tui]",
       broker + "[tui] # screen\nrefresh_ms = 100\n\n[[hotkeys]]\nkey = \"F2\"\naction = \"flatten\"\n",
       {"AAPL"},
       broker + "[tui] # screen\nwatchlist = [\"AAPL\"]\nrefresh_ms = 100\n\n[[hotkeys]]\nkey = \"F2\"\n"
                "action = \"flatten\"\n"},
      {"no [tui]: a table at the end",
       broker + "# the end",
       {"AAPL"},
       broker + "# the end\n\n[tui]\nwatchlist = [\"AAPL\"]\n"},
      {"a commented-out line and the same word in another table are left alone",
       broker + "# watchlist = [\"OLD\"]\n[tui]\n# watchlist = [\"OLD\"]\nwatchlist = ['AAPL', \"NVDA\"]\n",
       {"NVDA"},
       broker + "# watchlist = [\"OLD\"]\n[tui]\n# watchlist = [\"OLD\"]\nwatchlist = [\"NVDA\"]\n"},
      {"CRLF line ends kept",
       broker + "[tui]\r\nwatchlist = [\"AAPL\", \"MSFT\"]\r\ntheme = \"mono\"\r\n",
       {"MSFT"},
       broker + "[tui]\r\nwatchlist = [\"MSFT\"]\r\ntheme = \"mono\"\r\n"},
  };
  for (const auto& c : cases) {
    auto written = with_watchlist(c.before, c.symbols);
    ASSERT_TRUE(written.has_value()) << c.what << ": " << written.error().text();
    EXPECT_EQ(*written, c.after) << c.what;
  }
}

TEST(WatchlistLine, RefusesWhatItCannotProve) {
  const std::string broker = kBroker;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not TOML", broker + "[tui\nwatchlist = [\"AAPL\"]\n"},
      // The list held as a dotted key: a new [tui] table would define it twice.
      {"a dotted key", "tui.watchlist = [\"AAPL\"]\n" + broker},
      {"an inline table", "tui = { watchlist = [\"AAPL\"] }\n" + broker},
  };
  for (const auto& [what, text] : cases) {
    auto written = with_watchlist(text, {"MSFT"});
    ASSERT_FALSE(written.has_value()) << what << ":\n" << *written;
    EXPECT_THAT(written.error().text(), HasSubstr("Cannot rewrite the watchlist line")) << what;
  }
}

TEST(WatchlistLine, SavedAtomicallyAndPrivate) {
  char folder_template[] = "/tmp/vellix-watchlist-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::filesystem::path folder = folder_template;
  const std::filesystem::path file = folder / "config.toml";
  const std::string before = std::string(kBroker) + "[tui]\nwatchlist = [\"AAPL\", \"MSFT\"] # mine\n";
  std::ofstream(file) << before;
  ::chmod(file.c_str(), 0644);

  ASSERT_TRUE(save_watchlist(file, {"MSFT"}).has_value());
  std::stringstream read;
  read << std::ifstream(file).rdbuf();
  EXPECT_EQ(read.str(), std::string(kBroker) + "[tui]\nwatchlist = [\"MSFT\"] # mine\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // A refused edit leaves the file as it was, and no temporary file behind.
  std::ofstream(file) << "tui.watchlist = [\"AAPL\"]\n";
  EXPECT_FALSE(save_watchlist(file, {}).has_value());
  std::stringstream unchanged;
  unchanged << std::ifstream(file).rdbuf();
  EXPECT_EQ(unchanged.str(), "tui.watchlist = [\"AAPL\"]\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  EXPECT_FALSE(save_watchlist(folder / "missing.toml", {}).has_value());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vellix_core::config
