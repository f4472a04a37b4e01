// The lines every front end prints while it starts: the same words whichever program loads
// the configuration and connects, so a trader reads one vocabulary.
//
//   auto config = Config::load(path);
//   if (!config) { print(config_failure_line(config.error())); return 1; }
//   print(connecting_line(*config));
#pragma once

#include <string>

#include "config/config.hpp"
#include "base/error.hpp"

namespace vellix_core {

// "Error loading config: {}" around the error's display text.
[[nodiscard]] std::string config_failure_line(const Error& error);

// "Connecting to {}..." with the broker's base URL, its password masked. Printed for every
// broker type, though only DXtrade connects to this URL.
[[nodiscard]] std::string connecting_line(const config::Config& config);

// "Connection failed: {}" around the error's display text.
[[nodiscard]] std::string connection_failure_line(const Error& error);

}  // namespace vellix_core
