// Placeholder until the loader lands: keeps the program linkable.
#include "config.hpp"

namespace vellix_core::config {

std::vector<HotkeyBinding> default_hotkeys() { return {}; }
Result<std::filesystem::path> default_config_path() {
  return Error::config("Cannot determine home directory");
}
Result<Config> Config::load(const std::optional<std::string>&) {
  return Error::config("configuration loading is not available yet");
}

}  // namespace vellix_core::config
