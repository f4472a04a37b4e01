// The argument grammar on CLI11; its own exit codes are mapped to ours (0 or 2).
#include "app/tui_command_line.hpp"

#include <limits>

#include <sstream>

#include <CLI/CLI.hpp>

namespace vellix_tui {

std::variant<TuiArgs, ParseEnd> parse_command_line(int argc, const char* const* argv,
                                                   std::string_view version) {
  CLI::App app("Vellumine Trader: the live trading screen", "vellix-tui");
  TuiArgs args;
  app.add_option("-c,--config", args.config, "Path to config file")->option_text("CONFIG");
  app.add_option("--client-id", args.client_id, "IBKR client id to try first, over the config file's")
      ->option_text("N")
      ->check(CLI::Range(0, std::numeric_limits<std::int32_t>::max()));
  app.add_option("--symbol", args.symbols, "Watch this symbol (repeatable)")
      ->option_text("SYMBOL")
      ->expected(1)
      ->allow_extra_args(false)  // one symbol per --symbol: a list would swallow what follows
      ->take_all();
  app.add_flag("--read-only", args.read_only, "Watch only: no trading keys");
  app.add_flag("--keys", args.keys,
               "Show what each key pressed does and would send; connects to nothing");
  app.set_version_flag("-V,--version", "vellix-tui " + std::string(version), "Print version");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(e, out, err);
    return ParseEnd{out.str(), err.str(), code == static_cast<int>(CLI::ExitCodes::Success) ? 0 : 2};
  }
  return args;
}

}  // namespace vellix_tui
