// The command line as typed: NUL-separated arguments through the whole grammar. Whatever is
// typed, parsing never crashes, and a command it accepts carries only checked values (a
// finite quantity and price above zero, BUY or SELL), so nothing unchecked reaches a broker.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "confirm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = {"vellix-cli"};
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  vellix_cli::StringOutput out;
  vellix_cli::StringOutput err;
  auto parsed = vellix_cli::parse_command_line(static_cast<int>(argv.size()), argv.data(),
                                               "0.0.0", out, err);
  if (const auto* cli = std::get_if<vellix_cli::Cli>(&parsed)) {
    if (const auto* place = std::get_if<vellix_cli::PlaceArgs>(&cli->args)) {
      if (!std::isfinite(place->quantity) || !(place->quantity > 0)) std::abort();
      if (place->side != "BUY" && place->side != "SELL") std::abort();
      if (place->price && (!std::isfinite(*place->price) || !(*place->price > 0))) std::abort();
    }
    if (const auto* locate = std::get_if<vellix_cli::LocateArgs>(&cli->args)) {
      if (locate->quantity <= 0 || locate->listen.seconds < 0) std::abort();
    }
  }
  (void)vellix_cli::is_yes(input);
  return 0;
}
