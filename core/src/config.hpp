// Config: every setting of the program, loaded from one TOML file.
//
//   Result<Config> cfg = Config::load(std::nullopt);  // $HOME/.config/vellix/config.toml
//
// Loading also moves a plain-text user name and password found in the file into the system
// credential store (service "vellix") and rewrites the file without them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace vellix_core::config {

enum class BrokerType { dxtrade, ibkr };

struct BrokerConfig {
  BrokerType broker_type = BrokerType::dxtrade;
  std::string base_url;
  std::optional<std::string> gateway_address;
  std::optional<std::int32_t> client_id;
  // Only input to the credential migration; always absent after loading.
  std::optional<std::string> username;
  std::optional<std::string> password;

  friend bool operator==(const BrokerConfig&, const BrokerConfig&) = default;
};

struct AccountConfig {
  std::optional<std::string> id;
  bool allow_live = false;

  friend bool operator==(const AccountConfig&, const AccountConfig&) = default;
};

struct TuiConfig {
  std::uint64_t refresh_ms = 100;
  std::optional<std::string> debug_log;

  friend bool operator==(const TuiConfig&, const TuiConfig&) = default;
};

struct HotkeyBinding {
  std::string key;
  std::string action;
  std::optional<double> quantity;
  std::optional<double> price_offset;

  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

std::vector<HotkeyBinding> default_hotkeys();

struct Config {
  BrokerConfig broker;
  AccountConfig account;
  TuiConfig tui;
  std::vector<HotkeyBinding> hotkeys = default_hotkeys();
  std::optional<std::string> theme;

  // Loads `path`, or default_config_path() when absent. Every error is Error::Config.
  static Result<Config> load(const std::optional<std::string>& path);

  friend bool operator==(const Config&, const Config&) = default;
};

// $HOME/.config/vellix/config.toml, or Error::Config "Cannot determine home directory".
Result<std::filesystem::path> default_config_path();

}  // namespace vellix_core::config
