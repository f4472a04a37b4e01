// Start-up lines shared by the front ends.
#include "connect/startup_lines.hpp"

#include <fmt/format.h>

#include "connect/display_url.hpp"

namespace vellix_core {

std::string config_failure_line(const Error& error) {
  return fmt::format("Error loading config: {}", error.display());
}

std::string connecting_line(const config::Config& config) {
  return fmt::format("Connecting to {}...", url_for_display(config.broker.base_url));
}

std::string connection_failure_line(const Error& error) {
  return fmt::format("Connection failed: {}", error.display());
}

}  // namespace vellix_core
