// Config: every setting of the program, loaded from one TOML file.
//
//   Result<Config> cfg = Config::load(std::nullopt);  // $HOME/.config/vellix/config.toml
//
// Loading also moves a plain-text user name and password found in the file into the system
// credential store (service "vellix") and rewrites the file without them; the adapters read
// them back with get_entry("username").get_secret().
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vellix_core::config {

enum class BrokerType { dxtrade, ibkr };

struct BrokerConfig {
  BrokerType broker_type = BrokerType::dxtrade;
  // DXtrade: where the login goes, so an https:// or http:// address naming a host.
  std::string base_url;
  std::optional<std::string> gateway_address;
  // 0 to 2147483647 when read from a file.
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
  // Symbols the trading screen watches from the start; written back only when not empty.
  std::vector<std::string> watchlist;
  // Hotkey orders and cancels ask "y/n" before they are sent.
  bool confirm_orders = true;
  // The screen connects again by itself when the connection is lost.
  bool reconnect = true;
  // Largest quantity and value (quantity times price) one hotkey order may have; absent: no
  // limit. Finite and above zero when present.
  std::optional<double> max_order_quantity;
  std::optional<double> max_order_value;

  friend bool operator==(const TuiConfig&, const TuiConfig&) = default;
};

// The trader's limits, applied by the core to every order of every front end; each absent key
// is no limit. Numbers are finite and above zero when present.
struct RiskConfig {
  // Per order.
  std::optional<double> max_order_quantity;
  std::optional<double> max_order_value;
  // Per symbol: the position if this order and the working orders on its side all filled.
  std::optional<double> max_position_quantity;
  std::optional<double> max_position_value;
  // A LIMIT or STOP price at most this far (per cent) from the middle of bid and ask.
  std::optional<double> price_band_percent;
  // Working orders of the account (exits not counted) before a new one is refused.
  std::optional<std::int64_t> max_open_orders;
  // The day's loss (money, positive) that locks the account, and the one that warns.
  std::optional<double> max_daily_loss;
  std::optional<double> warn_daily_loss;
  bool flatten_on_daily_loss = false;
  // Order requests (place, change, cancel) of one session per second.
  std::optional<double> max_orders_per_second;

  friend bool operator==(const RiskConfig&, const RiskConfig&) = default;
};

struct HotkeyBinding {
  std::string key;
  std::string action;
  std::optional<double> quantity;
  std::optional<double> price_offset;

  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

// The six bindings used when the file has no `hotkeys` key.
std::vector<HotkeyBinding> default_hotkeys();

struct Config {
  BrokerConfig broker;
  AccountConfig account;
  TuiConfig tui;
  RiskConfig risk;
  std::vector<HotkeyBinding> hotkeys = default_hotkeys();
  std::optional<std::string> theme;

  // Loads `path`, or default_config_path() when absent, and moves plain-text credentials
  // into the credential store. Every error is Error::Config, returned before any credential
  // moves. Each warning of parse_config_with_warnings is one "[config]" line on standard
  // error. A failed credential move is not an error: loading succeeds, the file keeps its
  // credentials and one "[config]" line on standard error names the failed step.
  [[nodiscard]] static Result<Config> load(const std::optional<std::string>& path);

  friend bool operator==(const Config&, const Config&) = default;
};

// What a program that only shows keys needs of the file: no broker, no credentials.
struct KeySettings {
  std::vector<HotkeyBinding> hotkeys = default_hotkeys();
  std::optional<std::string> theme;

  friend bool operator==(const KeySettings&, const KeySettings&) = default;
};

// Reads `hotkeys` and `theme` of the file at `path` (which must exist), or of the default file
// when there is one; without a file, the defaults. Never touches the credentials, and does not
// ask for [broker]. Errors are Error::Config in the texts of Config::load.
[[nodiscard]] Result<KeySettings> load_key_settings(const std::optional<std::string>& path);

// The same from text: errors are "Failed to parse {path_for_messages}: {what}".
[[nodiscard]] Result<KeySettings> parse_key_settings_text(std::string_view text,
                                                          std::string_view path_for_messages);

// $HOME/.config/vellix/config.toml, or Error::Config "Cannot determine home directory".
[[nodiscard]] Result<std::filesystem::path> default_config_path();

// A Config read from text, with what loading says of it on standard error without refusing
// it: an unknown or misplaced key ("unknown key them in [tui]; did you mean theme?"), a login
// that would travel unencrypted.
struct ParsedConfig {
  Config config;
  std::vector<std::string> warnings;
};

// Maps TOML text onto a Config, keeping any `username` and `password` found in [broker], and
// checks every key of the file: an unknown key in [risk], a [risk] key in another table, and
// an unknown key whose closest known key is a limit refuse the text, so that a slip never
// leaves a limit off. Errors are Error::Config "Failed to parse {path_for_messages}: {what}".
// Touches nothing outside memory, writes nothing, so it is safe to feed anything.
[[nodiscard]] Result<ParsedConfig> parse_config_with_warnings(std::string_view text,
                                                              std::string_view path_for_messages);

// The same without the warnings.
[[nodiscard]] Result<Config> parse_config_text(std::string_view text,
                                               std::string_view path_for_messages);

// The TOML text of a Config without its credentials, in the order the rewrite promises:
// `theme`, [broker], [account], [tui], [risk] (when it holds a key), then one [[hotkeys]] per
// binding. Fails (Error::Config with the reason) on a `refresh_ms` above the largest TOML
// integer or text that is not UTF-8.
[[nodiscard]] Result<std::string> serialize_config(const Config& config);

// One secret of the system credential store, addressed by service "vellix" and a user name.
// Errors are Error::Config holding the store's own description in text().
class CredentialEntry {
 public:
  const std::string& service() const noexcept { return service_; }
  const std::string& user() const noexcept { return user_; }

  // Missing secrets are errors too.
  [[nodiscard]] Result<std::string> get_secret() const;
  [[nodiscard]] Result<void> set_secret(std::string_view secret) const;
  // Succeeds when there was nothing to remove.
  [[nodiscard]] Result<void> delete_secret() const;

 private:
  friend Result<CredentialEntry> get_entry(std::string_view user);
  CredentialEntry(std::string service, std::string user)
      : service_(std::move(service)), user_(std::move(user)) {}

  std::string service_;
  std::string user_;
};

// The entry of service "vellix" for `user` ("username" or "password"); an empty user name is
// refused.
[[nodiscard]] Result<CredentialEntry> get_entry(std::string_view user);

}  // namespace vellix_core::config
