// The TOML text a Config is rewritten as after its credentials have moved to the keyring.
#include "config/toml_writer.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "config/config.hpp"
#include "base/utf8.hpp"
#include "base/number_format.hpp"

namespace vellix_core::config {

std::string toml_basic_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(byte));
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

namespace {

// A TOML float: TOML spells the non-finite values in lower case.
void append_toml_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  append_double(out, value);
}

struct Writer {
  std::string out;
  std::optional<std::string> failure;

  void string_line(std::string_view key, std::string_view value) {
    if (!platform::is_valid_utf8(value)) {
      if (!failure) failure = fmt::format("the value of `{}` is not valid UTF-8", key);
      return;
    }
    out += key;
    out += " = ";
    out += toml_basic_string(value);
    out += '\n';
  }
  void string_array_line(std::string_view key, const std::vector<std::string>& values) {
    std::string line = fmt::format("{} = [", key);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!platform::is_valid_utf8(values[i])) {
        if (!failure) failure = fmt::format("an entry of `{}` is not valid UTF-8", key);
        return;
      }
      if (i > 0) line += ", ";
      line += toml_basic_string(values[i]);
    }
    out += line;
    out += "]\n";
  }
  void float_line(std::string_view key, double value) {
    out += key;
    out += " = ";
    append_toml_float(out, value);
    out += '\n';
  }
};

}  // namespace

Result<std::string> serialize_config(const Config& config) {
  constexpr auto kLargestTomlInteger =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (config.tui.refresh_ms > kLargestTomlInteger) {
    return Error::config(fmt::format(
        "`refresh_ms` {} is larger than the largest TOML integer ({})", config.tui.refresh_ms,
        kLargestTomlInteger));
  }

  Writer w;
  if (config.theme) w.string_line("theme", *config.theme);
  if (config.hotkeys.empty()) {
    // Without it the file would mean "the default bindings" when read back. Top-level keys
    // must come before the first table header.
    w.out += "hotkeys = []\n";
  }
  if (!w.out.empty()) w.out += '\n';

  w.out += "[broker]\n";
  w.string_line("broker_type", config.broker.broker_type == BrokerType::ibkr ? "ibkr" : "dxtrade");
  w.string_line("base_url", config.broker.base_url);
  if (config.broker.gateway_address) w.string_line("gateway_address", *config.broker.gateway_address);
  if (config.broker.client_id) w.out += fmt::format("client_id = {}\n", *config.broker.client_id);

  w.out += "\n[account]\n";
  if (config.account.id) w.string_line("id", *config.account.id);
  w.out += fmt::format("allow_live = {}\n", config.account.allow_live ? "true" : "false");

  w.out += "\n[tui]\n";
  w.out += fmt::format("refresh_ms = {}\n", config.tui.refresh_ms);
  if (config.tui.debug_log) w.string_line("debug_log", *config.tui.debug_log);
  if (!config.tui.watchlist.empty()) w.string_array_line("watchlist", config.tui.watchlist);
  w.out += fmt::format("confirm_orders = {}\n", config.tui.confirm_orders ? "true" : "false");
  if (config.tui.max_order_quantity) w.float_line("max_order_quantity", *config.tui.max_order_quantity);
  if (config.tui.max_order_value) w.float_line("max_order_value", *config.tui.max_order_value);
  // Written only when turned off, so a file that never named it reads back as it was.
  if (!config.tui.reconnect) w.out += "reconnect = false\n";

  const RiskConfig& risk = config.risk;
  if (risk != RiskConfig{}) {
    w.out += "\n[risk]\n";
    if (risk.max_order_quantity) w.float_line("max_order_quantity", *risk.max_order_quantity);
    if (risk.max_order_value) w.float_line("max_order_value", *risk.max_order_value);
    if (risk.max_position_quantity) w.float_line("max_position_quantity", *risk.max_position_quantity);
    if (risk.max_position_value) w.float_line("max_position_value", *risk.max_position_value);
    if (risk.price_band_percent) w.float_line("price_band_percent", *risk.price_band_percent);
    if (risk.max_open_orders) w.out += fmt::format("max_open_orders = {}\n", *risk.max_open_orders);
    if (risk.max_daily_loss) w.float_line("max_daily_loss", *risk.max_daily_loss);
    if (risk.warn_daily_loss) w.float_line("warn_daily_loss", *risk.warn_daily_loss);
    w.out += fmt::format("flatten_on_daily_loss = {}\n", risk.flatten_on_daily_loss ? "true" : "false");
    if (risk.max_orders_per_second) w.float_line("max_orders_per_second", *risk.max_orders_per_second);
  }

  for (const HotkeyBinding& binding : config.hotkeys) {
    w.out += "\n[[hotkeys]]\n";
    w.string_line("key", binding.key);
    w.string_line("action", binding.action);
    if (binding.quantity) w.float_line("quantity", *binding.quantity);
    if (binding.price_offset) w.float_line("price_offset", *binding.price_offset);
  }

  if (w.failure) return Error::config(*w.failure);
  return std::move(w.out);
}

}  // namespace vellix_core::config
