// The argument grammar of vellix-tui:
//   vellix-tui [-c|--config CONFIG] [--client-id N] [--symbol SYMBOL]... [--read-only] [--help]
//              [--version]
//   vellix-tui --keys [-c|--config CONFIG]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellix_tui {

struct TuiArgs {
  std::optional<std::string> config;
  // The IBKR client id to try first, over the configuration's.
  std::optional<std::int32_t> client_id;
  std::vector<std::string> symbols;
  bool read_only = false;
  bool keys = false;  // the key tester instead of the trading screen
};

// How a run ends without reaching the screen: the texts to print and the exit status
// (0 for --help and --version, 2 for a usage error).
struct ParseEnd {
  std::string out;
  std::string err;
  int status = 0;
};

[[nodiscard]] std::variant<TuiArgs, ParseEnd> parse_command_line(int argc, const char* const* argv,
                                                                 std::string_view version);

}  // namespace vellix_tui
