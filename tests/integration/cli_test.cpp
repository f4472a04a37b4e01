// vellix-cli as a user runs it: arguments, configuration loading and connecting, checked on
// the exact standard output, standard error and exit status of the real binary.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using vellix_test::ProcessOptions;
using vellix_test::ProcessResult;
using vellix_test::StdoutMode;

const char* const kFullHelp =
    "Vellumine Trader CLI\n"
    "Usage: vellix-cli [OPTIONS] SUBCOMMAND\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  -c,--config CONFIG          Path to config file\n"
    "  --client-id N               IBKR client id to try first, over the config file's\n"
    "  -V,--version                Print version\n"
    "\n"
    "Subcommands:\n"
    "  status                      Connect and show account status\n"
    "  positions                   Connect and show open positions\n"
    "  orders                      Connect and show pending orders\n"
    "  accounts                    Show accounts\n"
    "  probe-history               Probe trade journal and trade history endpoints (dumps raw "
    "JSON)\n"
    "  risk                        Show the [risk] limits, today's figures beside them and the daily loss lock\n"
    "  place                       Place an order (LIMIT and DAY unless told; asks first)\n"
    "  cancel                      Cancel an order by account and order chain id (asks first)\n"
    "  close                       Close a position by position code and symbol (asks first)\n"
    "  modify                      Change a working order's prices or quantity (asks first)\n"
    "  protect                     Set, move or remove a position's stop loss and take profit (asks first)\n"
    "  cancel-all                  Cancel every working order, or a symbol's (asks first)\n"
    "  search                      Search symbols: id, name, type and description\n"
    "  instrument                  Show an instrument's details, one per line\n"
    "  quotes                      Print quote updates for N seconds (default 10)\n"
    "  locate                      Request a short locate and print its updates\n"
    "  locate-accept               Accept a short-locate offer, print its updates\n"
    "  locate-decline              Decline a short-locate offer, print its updates\n"
    "  completions                 Print a completion script for bash, zsh or fish\n"
    "  events                      Print every broker event as a JSON line until N seconds pass or interrupted\n"
    "  help                        Print this message or the help of the given subcommand\n"
    "\n";

const char* const kRunWithHelp = "Run with --help for more information.\n";

ProcessResult cli(std::vector<std::string> args, ProcessOptions options = {}) {
  return vellix_test::run_process(VELLIX_CLI_PATH, std::move(args), options);
}

std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += "[" + a + "]";
  return text;
}

// A private folder for configuration files, removed afterwards.
class CliWithFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vellix-cli-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string write_file(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path dir_;
};

TEST(CliArguments, NoArgumentsPrintsFullHelpAsUsageError) {
  ProcessResult r = cli({});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kFullHelp);
  EXPECT_EQ(r.exit_status, 2);
}

TEST(CliArguments, HelpRequestsPrintFullHelpOnStdout) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"help"}, {"-c", "/nonexistent/config.toml", "--help"}}) {
    ProcessResult r = cli(args);
    EXPECT_EQ(r.out, kFullHelp) << describe(args);
    EXPECT_EQ(r.err, "") << describe(args);
    EXPECT_EQ(r.exit_status, 0) << describe(args);
  }
}

TEST(CliArguments, HelpOfOneSubcommand) {
  const std::string status_help =
      "Connect and show account status\n"
      "Usage: vellix-cli status [OPTIONS]\n"
      "\n"
      "Options:\n"
      "  -h,--help                   Print this help message and exit\n"
      "  --json                      Write JSON to standard output instead of the table\n"
      "\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{"help", "status"},
                                                                 {"status", "--help"}}) {
    ProcessResult r = cli(args);
    EXPECT_EQ(r.out, status_help) << describe(args);
    EXPECT_EQ(r.err, "") << describe(args);
    EXPECT_EQ(r.exit_status, 0) << describe(args);
  }
}

TEST(CliArguments, VersionPrintsProgramNameAndVersion) {
  for (const auto& flag : {"-V", "--version"}) {
    ProcessResult r = cli({flag});
    EXPECT_THAT(r.out, ::testing::MatchesRegex("vellix-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")) << flag;
    EXPECT_EQ(r.err, "") << flag;
    EXPECT_EQ(r.exit_status, 0) << flag;
  }
}

TEST(CliArguments, UsageErrorsExitWithTwoAndReadNoConfig) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The configuration path given with the errors does not exist: a usage error must be
  // reported before any attempt to load it.
  const std::string missing = "/nonexistent/vellix/config.toml";
  const std::vector<Case> cases = {
      {{"bogus"}, "the subcommand 'bogus' wasn't recognized\n"},
      {{"-c", missing, "bogus"}, "the subcommand 'bogus' wasn't recognized\n"},
      {{"help", "bogus"}, "the subcommand 'bogus' wasn't recognized\n"},
      {{"--bogus"}, "The following argument was not expected: --bogus\n"},
      {{"-x", "status"}, "The following argument was not expected: -x\n"},
      // The option belongs to the program, not to the subcommand.
      {{"status", "--config", missing},
       "The following arguments were not expected: " + missing + " --config\n"},
      {{"status", "-c", missing}, "The following arguments were not expected: " + missing + " -c\n"},
      {{"-c"}, "--config: 1 required CONFIG missing\n"},
      {{"--config"}, "--config: 1 required CONFIG missing\n"},
      {{"-c", missing}, "A subcommand is required\n"},
      {{"status", "orders"}, "The following argument was not expected: orders\n"},
      {{"Status"}, "the subcommand 'Status' wasn't recognized\n"},
      // TWS takes client ids of 0 to 2147483647; the configuration file is held to the same.
      {{"--client-id", "-1", "-c", missing, "status"}, "--client-id: Value -1 not in range 0 to 2147483647\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = cli(c.args);
    EXPECT_EQ(r.out, "") << describe(c.args);
    EXPECT_EQ(r.err, c.err + kRunWithHelp) << describe(c.args);
    EXPECT_EQ(r.exit_status, 2) << describe(c.args);
  }
}

// Trading commands refuse bad arguments before anything is read or connected: the
// configuration path given does not exist, so reaching the loader would say so instead.
TEST(CliTradingArguments, RefusedBeforeReadingTheConfig) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"place", "AAPL", "BUY", "ten", "--price", "1", "--yes"},
       "QUANTITY must be a finite number above zero, got 'ten' (SIDE gives the direction)\n"},
      {{"place", "AAPL", "BUY", "-5", "--price", "1", "--yes"},
       "QUANTITY must be a finite number above zero, got '-5' (SIDE gives the direction)\n"},
      // Taken for an option, so QUANTITY goes missing: the word typed is what gets named.
      {{"place", "AAPL", "BUY", "-inf", "--price", "1", "--yes"},
       "The following argument was not expected: -inf\n"},
      {{"place", "AAPL", "SHORT", "5", "--price", "1", "--yes"},
       "SIDE must be BUY or SELL, got 'SHORT'\n"},
      {{"place", "AAPL", "BUY", "5", "--price", "inf", "--yes"},
       "--price must be a finite number above zero, got 'inf'\n"},
      {{"place", "AAPL", "BUY", "5", "--yes"}, "--price is required for a LIMIT order\n"},
      {{"quotes", "AAPL", "--seconds", "-3"},
       "--seconds must be a whole number of 0 or more, got '-3'\n"},
      {{"locate", "GME", "2.5"}, "QUANTITY must be a whole number above zero, got '2.5'\n"},
      {{"locate-accept"}, "ID is required\n"},
      // Standard input is not a terminal here: nobody could answer the question.
      {{"place", "AAPL", "BUY", "5", "--price", "1"},
       "place asks before sending, and standard input is not a terminal: add --yes to send "
       "without asking\n"},
      {{"cancel", "ACC1", "42"},
       "cancel asks before sending, and standard input is not a terminal: add --yes to send "
       "without asking\n"},
      {{"close", "POS-1", "AAPL"},
       "close asks before sending, and standard input is not a terminal: add --yes to send "
       "without asking\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-c", "/nonexistent/vellix/config.toml"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = cli(args);
    EXPECT_EQ(r.out, "") << describe(args);
    EXPECT_EQ(r.err, c.err + kRunWithHelp) << describe(args);
    EXPECT_EQ(r.exit_status, 2) << describe(args);
  }
}

TEST(CliTradingArguments, GoodArgumentsGoOnToTheConfig) {
  const std::string missing = "/nonexistent/vellix/config.toml";
  const std::string not_found = "Error loading config: config error: Config file not found: " +
                                missing + ". Copy config.example.toml to " + missing + "\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"place", "AAPL", "buy", "5", "--price", "189.5", "--yes"},
           {"place", "AAPL", "SELL", "1e2", "--type", "MARKET", "-y"},
           {"cancel", "ACC1", "42", "--yes"},
           {"close", "POS-1", "AAPL", "--yes"},
           {"search", "apple"},
           {"instrument", "AAPL"},
           {"quotes", "AAPL", "MSFT", "--seconds", "0"},
           {"locate", "GME", "100"},
           {"locate-decline", "SL-1"}}) {
    std::vector<std::string> full = {"-c", missing};
    full.insert(full.end(), args.begin(), args.end());
    ProcessResult r = cli(full);
    EXPECT_EQ(r.out, "") << describe(full);
    EXPECT_EQ(r.err, not_found) << describe(full);
    EXPECT_EQ(r.exit_status, 1) << describe(full);
  }
}

TEST(CliTradingArguments, HelpOfACommandThatAsks) {
  ProcessResult r = cli({"help", "cancel"});
  EXPECT_EQ(r.out,
            "Cancel an order by account and order chain id (asks first)\n"
            "Usage: vellix-cli cancel [OPTIONS] ACCOUNT_ID ORDER_CHAIN_ID\n"
            "\n"
            "Positionals:\n"
            "  ACCOUNT_ID REQUIRED         The account the order belongs to\n"
            "  ORDER_CHAIN_ID REQUIRED     The order's chain id (see orders)\n"
            "\n"
            "Options:\n"
            "  -h,--help                   Print this help message and exit\n"
            "  -y,--yes                    Send without asking\n"
            "  --json                      Write JSON to standard output instead of the table\n"
            "\n"
            "Shows what it is about to send and asks \"Send? [y/N]\". Only y or yes sends; any "
            "other\n"
            "answer sends nothing and exits with status 1, so a script never mistakes a refusal "
            "for\n"
            "a sent request. Without a terminal, --yes is required.\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST(CliOutput, ClosedStandardOutputEndsQuietlyWithFailure) {
  ProcessOptions closed_pipe;
  closed_pipe.stdout_mode = StdoutMode::closed_pipe;
  ProcessResult r = cli({"--help"}, closed_pipe);
  EXPECT_EQ(r.term_signal, 0) << "killed by a signal";
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "");

  ProcessOptions closed_fd;
  closed_fd.stdout_mode = StdoutMode::closed_fd;
  r = cli({"--help"}, closed_fd);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "Failed to write to standard output: Bad file descriptor\n");
}

TEST_F(CliWithFiles, MissingConfigFileIsReportedWithoutConnecting) {
  const std::string path = (dir_ / "missing.toml").string();
  const std::string expected = "Error loading config: config error: Config file not found: " +
                               path + ". Copy config.example.toml to " + path + "\n";
  for (const char* flag : {"-c", "--config"}) {
    ProcessResult r = cli({flag, path, "status"});
    EXPECT_EQ(r.out, "") << flag;
    EXPECT_EQ(r.err, expected) << flag;
    EXPECT_EQ(r.exit_status, 1) << flag;
  }
  ProcessResult r = cli({"--config=" + path, "accounts"});
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(CliWithFiles, DefaultConfigPathComesFromHome) {
  const std::string expected_path = (dir_ / ".config" / "vellix" / "config.toml").string();
  ProcessOptions home;
  home.env = {{"HOME", dir_.string()}};
  ProcessResult r = cli({"orders"}, home);
  EXPECT_EQ(r.err, "Error loading config: config error: Config file not found: " + expected_path +
                       ". Copy config.example.toml to " + expected_path + "\n");
  EXPECT_EQ(r.exit_status, 1);

  ProcessOptions no_home;
  no_home.env = {{"HOME", std::nullopt}};
  r = cli({"orders"}, no_home);
  EXPECT_EQ(r.err, "Error loading config: config error: Cannot determine home directory\n");
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(CliWithFiles, UnparsableConfigIsAConfigError) {
  const std::string path = write_file("bad.toml", "[broker]\nbroker_type = \"dxtrade\"\n");
  ProcessResult r = cli({"-c", path, "status"});
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith("Error loading config: config error: Failed to parse " +
                                           path + ": "));
  EXPECT_EQ(r.err.find("Connecting"), std::string::npos);
  EXPECT_EQ(r.exit_status, 1);
}

// A misspelt limit stops the program with the loader's line before connecting; a key that is
// no limit is a warning line and the program goes on.
TEST_F(CliWithFiles, CheckedKeysRefuseOrWarnBeforeConnecting) {
  const std::string refused = write_file(
      "refused.toml", "[broker]\nbase_url = \"https://127.0.0.1:9\"\n[tui]\nmax_order_quantiy = 100\n");
  ProcessResult r = cli({"-c", refused, "status"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error loading config: config error: Failed to parse " + refused +
                       ": unknown key max_order_quantiy in [tui]; did you mean max_order_quantity? "
                       "(line 4, column 1)\n");
  EXPECT_EQ(r.exit_status, 1);

  const std::string warned =
      write_file("warned.toml", "[broker]\nbase_url = \"https://127.0.0.1:9\"\n[tui]\nthem = \"dark\"\n");
  r = cli({"-c", warned, "status"});
  EXPECT_THAT(r.err, ::testing::StartsWith("[config] unknown key them in [tui]; did you mean theme?\n"
                                           "Connecting to https://127.0.0.1:9...\n"));
  EXPECT_EQ(r.exit_status, 1);
}

// Nothing listens on port 9 of the loopback address, so connecting fails at once whatever
// the adapter; the exact reason depends on the adapter and is not checked here.
TEST_F(CliWithFiles, FailedConnectionShowsUrlThenReason) {
  struct Case {
    std::string config;
    std::string url;
    std::string adapter_lines;  // what the adapter itself says before failing
  };
  const std::vector<Case> cases = {
      {"[broker]\nbase_url = \"https://127.0.0.1:9\"\n", "https://127.0.0.1:9", ""},
      {"[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://127.0.0.1:9/trade\"\n",
       "https://127.0.0.1:9/trade", ""},
      // IBKR does not use the URL, yet the line shows it.
      {"[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://ibkr.example.invalid\"\n"
       "gateway_address = \"127.0.0.1:9\"\nclient_id = 7\n",
       "https://ibkr.example.invalid", "[ibkr] connecting to 127.0.0.1:9 with client_id=7\n"},
      // A password written into the URL is masked.
      {"[broker]\nbase_url = \"https://me:hunter2@127.0.0.1:9\"\n", "https://me:***@127.0.0.1:9",
       ""},
  };
  for (const auto& c : cases) {
    const std::string path = write_file("config.toml", c.config);
    for (const char* command : {"status", "accounts"}) {
      ProcessResult r = cli({"-c", path, command});
      const std::string connecting = "Connecting to " + c.url + "...\n";
      EXPECT_EQ(r.out, "") << c.config;
      EXPECT_THAT(r.err, ::testing::StartsWith(connecting + c.adapter_lines + "Connection failed: "))
          << c.config;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
                2 + std::count(c.adapter_lines.begin(), c.adapter_lines.end(), '\n'))
          << r.err;
      EXPECT_EQ(r.err.back(), '\n');
      EXPECT_EQ(r.exit_status, 1) << c.config;
      EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
      EXPECT_FALSE(r.timed_out);
    }
  }
}

}  // namespace
