// Fuzzes the config reader and writer without touching the keyring: any text either parses
// or fails with "Failed to parse", and whatever parses (or is built) and is written must read
// back as the same Config and be written again as the same text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace {

using vellix_core::config::BrokerType;
using vellix_core::config::Config;
using vellix_core::config::HotkeyBinding;
using vellix_core::config::parse_config_text;
using vellix_core::config::serialize_config;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool has_nan(const Config& config) {
  for (const HotkeyBinding& b : config.hotkeys) {
    if ((b.quantity && std::isnan(*b.quantity)) || (b.price_offset && std::isnan(*b.price_offset))) {
      return true;
    }
  }
  return false;
}

// Writes `config`, reads the text back and writes that again: both must agree.
void check_round_trip(const Config& config) {
  auto text = serialize_config(config);
  if (!text) return;
  auto back = parse_config_text(*text, "rewritten");
  check(back.has_value());
  check(!back->broker.username && !back->broker.password);
  if (!has_nan(config)) check(*back == config);
  auto again = serialize_config(*back);
  check(again.has_value() && *again == *text);
}

void fuzz_text(std::string_view text) {
  auto parsed = parse_config_text(text, "fuzz.toml");
  if (!parsed) {
    check(parsed.error().text().rfind("Failed to parse fuzz.toml: ", 0) == 0);
    return;
  }
  Config config = std::move(*parsed);
  config.broker.username.reset();
  config.broker.password.reset();
  // Whatever the reader accepts, the writer can write.
  check(serialize_config(config).has_value());
  check_round_trip(config);
}

std::optional<std::string> maybe_text(FuzzedDataProvider& in) {
  if (!in.ConsumeBool()) return std::nullopt;
  return in.ConsumeRandomLengthString(64);
}

std::optional<double> maybe_number(FuzzedDataProvider& in) {
  if (!in.ConsumeBool()) return std::nullopt;
  return in.ConsumeFloatingPoint<double>();
}

// A limit as the reader accepts it: finite and above zero.
std::optional<double> maybe_limit(FuzzedDataProvider& in) {
  const std::optional<double> number = maybe_number(in);
  if (!number || !std::isfinite(*number) || *number == 0) return std::nullopt;
  return std::fabs(*number);
}

// Any bytes in any field: the writer escapes them or refuses them, never writes broken TOML.
void fuzz_built(FuzzedDataProvider& in) {
  Config config;
  config.theme = maybe_text(in);
  config.broker.broker_type = in.ConsumeBool() ? BrokerType::ibkr : BrokerType::dxtrade;
  // The reader takes a DXtrade address only with its scheme and a host.
  config.broker.base_url = (in.ConsumeBool() ? "https://h/" : "http://h/") + in.ConsumeRandomLengthString(64);
  config.broker.gateway_address = maybe_text(in);
  if (in.ConsumeBool()) config.broker.client_id = in.ConsumeIntegralInRange<std::int32_t>(0, INT32_MAX);
  config.account.id = maybe_text(in);
  config.account.allow_live = in.ConsumeBool();
  config.tui.refresh_ms = in.ConsumeIntegral<std::uint64_t>();
  config.tui.debug_log = maybe_text(in);
  config.risk.max_order_quantity = maybe_limit(in);
  config.risk.max_order_value = maybe_limit(in);
  config.risk.max_position_quantity = maybe_limit(in);
  config.risk.max_position_value = maybe_limit(in);
  config.risk.price_band_percent = maybe_limit(in);
  if (in.ConsumeBool()) config.risk.max_open_orders = in.ConsumeIntegralInRange<std::int64_t>(1, INT64_MAX);
  config.risk.max_daily_loss = maybe_limit(in);
  config.risk.warn_daily_loss = maybe_limit(in);
  config.risk.flatten_on_daily_loss = in.ConsumeBool();
  config.risk.max_orders_per_second = maybe_limit(in);
  config.hotkeys.clear();
  const std::size_t bindings = in.ConsumeIntegralInRange<std::size_t>(0, 4);
  for (std::size_t i = 0; i < bindings; ++i) {
    HotkeyBinding b;
    b.key = in.ConsumeRandomLengthString(16);
    b.action = in.ConsumeRandomLengthString(16);
    b.quantity = maybe_number(in);
    b.price_offset = maybe_number(in);
    config.hotkeys.push_back(std::move(b));
  }
  if (config.tui.refresh_ms > static_cast<std::uint64_t>(INT64_MAX)) {
    check(!serialize_config(config).has_value());
    return;
  }
  check_round_trip(config);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the surface: text for the reader, or a Config built from the bytes.
  if (data[0] % 4 != 0) {
    fuzz_text(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    fuzz_built(in);
  }
  return 0;
}
