// TOML text to Config: the reader's syntax check, then each key's type, range and default.
// Messages name the key and where it sits in the file, never the value of a credential.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include <fmt/core.h>
#include <toml++/toml.h>

#include "config/config.hpp"
#include "config/key_check.hpp"
#include "config/toml_writer.hpp"

namespace vellix_core::config {
namespace {

std::string location(const toml::source_position& where) {
  if (where.line == 0) return {};
  return fmt::format(" (line {}, column {})", where.line, where.column);
}

std::string location(const toml::source_region& where) { return location(where.begin); }

// Each name carries its article, so it fits directly after "found" in a message, as in "expected a
// string, found an integer".
std::string_view kind_name(toml::node_type type) {
  switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::none: break;
  }
  return "nothing";
}

// The keys of one table, with the dotted name of the table for messages ("broker",
// "hotkeys[2]"; empty for the document itself).
class TableReader {
 public:
  // Only a reference to the table is kept, so the parsed document must outlive the reader. `name`
  // builds the dotted key in type and range errors, while `shown_as` is the wording used for
  // missing fields. Both are empty for the document itself.
  TableReader(const toml::table& table, std::string name, std::string shown_as)
      : table_(table), name_(std::move(name)), shown_as_(std::move(shown_as)) {}

  // Separates three outcomes that the other optional readers share: an error for a value of the
  // wrong type, an empty optional for an absent key, and otherwise the value. A mistyped setting
  // therefore never falls back silently to its default.
  Result<std::optional<std::string>> optional_string(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::optional<std::string>();
    if (const auto* text = node->as_string()) return std::optional<std::string>(text->get());
    return wrong_type(key, *node, "a string");
  }

  // Only absence counts as missing: `base_url = ""` passes as an empty string.
  Result<std::string> required_string(std::string_view key) const {
    auto value = optional_string(key);
    if (!value) return std::move(value).error();
    if (!*value) return missing(key);
    // The first dereference opens the Result, the second the optional inside it; both were checked
    // above.
    return std::move(**value);
  }

  Result<std::optional<bool>> optional_bool(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::optional<bool>();
    if (const auto* flag = node->as_boolean()) return std::optional<bool>(flag->get());
    return wrong_type(key, *node, "a boolean");
  }

  Result<std::optional<std::int32_t>> optional_int32(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::optional<std::int32_t>();
    const auto* number = node->as_integer();
    if (number == nullptr) return wrong_type(key, *node, "a 32-bit integer");
    const std::int64_t value = number->get();
    // TOML integers arrive as 64-bit values, so the range is checked before the cast. 3000000000,
    // for instance, is above 2147483647 and is refused instead of wrapping to a negative number.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return Error::config(fmt::format("invalid value for `{}`: {} does not fit a 32-bit integer{}",
                                       dotted(key), value, location(node->source())));
    }
    return std::optional<std::int32_t>(static_cast<std::int32_t>(value));
  }

  Result<std::optional<std::uint64_t>> optional_uint64(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::optional<std::uint64_t>();
    const auto* number = node->as_integer();
    if (number == nullptr) return wrong_type(key, *node, "a non-negative integer");
    const std::int64_t value = number->get();
    // Only the lower bound needs a check, because a signed 64-bit value cannot exceed the unsigned
    // range. Without it, -1 would turn into 18446744073709551615 in the cast below.
    if (value < 0) {
      return Error::config(fmt::format(
          "invalid value for `{}`: expected a non-negative integer, found {}{}", dotted(key),
          value, location(node->source())));
    }
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value));
  }

  // A count: absent, or a whole number above zero.
  Result<std::optional<std::int64_t>> optional_positive_int64(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::optional<std::int64_t>();
    const auto* number = node->as_integer();
    if (number == nullptr) return wrong_type(key, *node, "a positive integer");
    const std::int64_t value = number->get();
    if (value <= 0) {
      return Error::config(fmt::format("invalid value for `{}`: expected an integer above zero, found {}{}",
                                       dotted(key), value, location(node->source())));
    }
    return std::optional<std::int64_t>(value);
  }

  // Whole numbers are taken too: `quantity = 100` means 100.0 to anyone writing the file.
  Result<std::optional<double>> optional_double(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return std::optional<double>();
    if (const auto* real = node->as_floating_point()) return std::optional<double>(real->get());
    if (const auto* whole = node->as_integer()) {
      return std::optional<double>(static_cast<double>(whole->get()));
    }
    return wrong_type(key, *node, "a number");
  }

  // A limit: absent, or a finite number above zero.
  Result<std::optional<double>> optional_positive_double(std::string_view key) const {
    auto value = optional_double(key);
    // Hands on both an error and an absent key unchanged. The Result has to be tested first, since
    // the optional inside exists only on success.
    if (!value || !*value) return value;
    const double number = **value;
    // TOML can spell `inf` and `nan`. A NaN compares false with `<= 0`, so the finite check is
    // what rejects it; zero is refused by the second half.
    if (!std::isfinite(number) || number <= 0) {
      return Error::config(fmt::format("invalid value for `{}`: expected a number above zero, found {}{}",
                                       dotted(key), number, location_of(key)));
    }
    return value;
  }

  // The pointer is null for an absent key and otherwise points into the parsed document, so it
  // must not be kept beyond the document's life.
  Result<const toml::table*> optional_table(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return static_cast<const toml::table*>(nullptr);
    if (const auto* table = node->as_table()) return table;
    return wrong_type(key, *node, "a table");
  }

  Result<const toml::array*> optional_array(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr) return static_cast<const toml::array*>(nullptr);
    if (const auto* array = node->as_array()) return array;
    return wrong_type(key, *node, "an array");
  }

  // An absent key reads as an empty list.
  Result<std::vector<std::string>> optional_string_array(std::string_view key) const {
    auto found = optional_array(key);
    if (!found) return std::move(found).error();
    const toml::array* array = *found;
    std::vector<std::string> out;
    if (array == nullptr) return out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      const toml::node& node = *array->get(i);
      const auto* text = node.as_string();
      if (text == nullptr) {
        // The index becomes part of the key, so a number in second place of `watchlist` is
        // reported as `tui.watchlist[1]`. One wrong element fails the whole list.
        return wrong_type(fmt::format("{}[{}]", key, i), node, "a string");
      }
      out.push_back(text->get());
    }
    return out;
  }

  // An absent key has no position of its own, so the message points at the table that should hold
  // it. At document level there is no table to name, and the text stops at "missing field
  // `broker`".
  Error missing(std::string_view key) const {
    if (shown_as_.empty()) return Error::config(fmt::format("missing field `{}`", key));
    return Error::config(fmt::format("missing field `{}` in {}{}", key, shown_as_,
                                     location(table_.source())));
  }

  // Where `key` sits in the file, as " (line L, column C)", or nothing when unknown.
  std::string location_of(std::string_view key) const {
    const toml::node* node = table_.get(key);
    return node == nullptr ? std::string() : location(node->source());
  }

  // Gives `broker.client_id` inside [broker], and the bare key at document level.
  std::string dotted(std::string_view key) const {
    return name_.empty() ? std::string(key) : fmt::format("{}.{}", name_, key);
  }

 private:
  // Reports only the kind of value found. A password written as a bare number thus yields "found
  // an integer" without the number itself.
  Error wrong_type(std::string_view key, const toml::node& found, std::string_view expected) const {
    return Error::config(fmt::format("invalid type for `{}`: expected {}, found {}{}", dotted(key),
                                     expected, kind_name(found.type()), location(found.source())));
  }

  const toml::table& table_;
  std::string name_;
  std::string shown_as_;
};

// Unwraps a Result into `target`, or returns its error from the enclosing function.
#define VX_CONFIG_READ(target, expr)                       \
  do {                                                     \
    auto vx_read_ = (expr);                                \
    if (!vx_read_) return std::move(vx_read_).error();     \
    target = std::move(*vx_read_);                         \
  } while (false)

Result<BrokerType> broker_type_from(const TableReader& broker) {
  std::optional<std::string> text;
  // The target is declared beforehand because the macro's own variable ends with its do-while
  // block. On failure the macro returns from this function, so the code below sees a successful
  // read.
  VX_CONFIG_READ(text, broker.optional_string("broker_type"));
  // An absent key selects dxtrade. The comparison is case-sensitive, so "IBKR" ends in the error
  // below.
  if (!text || *text == "dxtrade") return BrokerType::dxtrade;
  if (*text == "ibkr") return BrokerType::ibkr;
  return Error::config(fmt::format("unknown broker type {} for `broker.broker_type`, expected "
                                   "\"dxtrade\" or \"ibkr\"{}",
                                   toml_basic_string(*text), broker.location_of("broker_type")));
}

// The host of an http:// or https:// address: no user, no port, no brackets around IPv6.
std::string_view host_of(std::string_view url) {
  std::string_view rest = url.substr(url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

// This machine, so that a plain http:// login never leaves it: 127.0.0.0/8, ::1, localhost.
bool is_loopback(std::string_view host) {
  std::string name(host);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// DXtrade sends the login to `base_url`: without a scheme it would go out in plain text, so
// only an address the trader can see is encrypted, or that stays on this machine, passes
// quietly.
Result<void> check_base_url(const TableReader& broker, const std::string& url,
                            std::vector<std::string>& warnings) {
  const bool secure = url.rfind("https://", 0) == 0;
  if ((!secure && url.rfind("http://", 0) != 0) || host_of(url).empty()) {
    return Error::config(fmt::format(
        "invalid value for `broker.base_url`: expected an address that starts with https:// or "
        "http:// and names a host{}",
        broker.location_of("base_url")));
  }
  if (!secure && !is_loopback(host_of(url))) {
    warnings.push_back(fmt::format("base_url uses http:// to {}, which is not this machine: the "
                                   "login travels unencrypted; use https://",
                                   host_of(url)));
  }
  return ok();
}

Result<BrokerConfig> read_broker(const TableReader& document, std::vector<std::string>& warnings) {
  const toml::table* table = nullptr;
  VX_CONFIG_READ(table, document.optional_table("broker"));
  if (table == nullptr) return document.missing("broker");
  const TableReader broker(*table, "broker", "[broker]");

  BrokerConfig out;
  VX_CONFIG_READ(out.broker_type, broker_type_from(broker));
  VX_CONFIG_READ(out.base_url, broker.required_string("base_url"));
  // IBKR only shows it: the login goes to TWS, which keeps it.
  if (out.broker_type == BrokerType::dxtrade) {
    if (auto checked = check_base_url(broker, out.base_url, warnings); !checked) {
      return std::move(checked).error();
    }
  }
  VX_CONFIG_READ(out.gateway_address, broker.optional_string("gateway_address"));
  VX_CONFIG_READ(out.client_id, broker.optional_int32("client_id"));
  // TWS takes no negative client id.
  if (out.client_id && *out.client_id < 0) {
    return Error::config(fmt::format(
        "invalid value for `broker.client_id`: expected 0 to 2147483647, found {}{}",
        *out.client_id, broker.location_of("client_id")));
  }
  VX_CONFIG_READ(out.username, broker.optional_string("username"));
  VX_CONFIG_READ(out.password, broker.optional_string("password"));
  return out;
}

Result<AccountConfig> read_account(const TableReader& document) {
  AccountConfig out;
  const toml::table* table = nullptr;
  VX_CONFIG_READ(table, document.optional_table("account"));
  // Without the table the struct's defaults stand: no id, and live trading not allowed.
  if (table == nullptr) return out;
  const TableReader account(*table, "account", "[account]");

  VX_CONFIG_READ(out.id, account.optional_string("id"));
  std::optional<bool> allow_live;
  VX_CONFIG_READ(allow_live, account.optional_bool("allow_live"));
  out.allow_live = allow_live.value_or(false);
  return out;
}

Result<TuiConfig> read_tui(const TableReader& document) {
  TuiConfig out;
  const toml::table* table = nullptr;
  VX_CONFIG_READ(table, document.optional_table("tui"));
  if (table == nullptr) return out;
  const TableReader tui(*table, "tui", "[tui]");

  std::optional<std::uint64_t> refresh_ms;
  VX_CONFIG_READ(refresh_ms, tui.optional_uint64("refresh_ms"));
  if (refresh_ms) out.refresh_ms = *refresh_ms;
  VX_CONFIG_READ(out.debug_log, tui.optional_string("debug_log"));
  VX_CONFIG_READ(out.watchlist, tui.optional_string_array("watchlist"));
  std::optional<bool> confirm_orders;
  VX_CONFIG_READ(confirm_orders, tui.optional_bool("confirm_orders"));
  out.confirm_orders = confirm_orders.value_or(true);
  std::optional<bool> reconnect;
  VX_CONFIG_READ(reconnect, tui.optional_bool("reconnect"));
  out.reconnect = reconnect.value_or(true);
  VX_CONFIG_READ(out.max_order_quantity, tui.optional_positive_double("max_order_quantity"));
  VX_CONFIG_READ(out.max_order_value, tui.optional_positive_double("max_order_value"));
  return out;
}

Result<RiskConfig> read_risk(const TableReader& document) {
  RiskConfig out;
  const toml::table* table = nullptr;
  VX_CONFIG_READ(table, document.optional_table("risk"));
  if (table == nullptr) return out;
  const TableReader risk(*table, "risk", "[risk]");

  VX_CONFIG_READ(out.max_order_quantity, risk.optional_positive_double("max_order_quantity"));
  VX_CONFIG_READ(out.max_order_value, risk.optional_positive_double("max_order_value"));
  VX_CONFIG_READ(out.max_position_quantity, risk.optional_positive_double("max_position_quantity"));
  VX_CONFIG_READ(out.max_position_value, risk.optional_positive_double("max_position_value"));
  VX_CONFIG_READ(out.price_band_percent, risk.optional_positive_double("price_band_percent"));
  VX_CONFIG_READ(out.max_open_orders, risk.optional_positive_int64("max_open_orders"));
  VX_CONFIG_READ(out.max_daily_loss, risk.optional_positive_double("max_daily_loss"));
  VX_CONFIG_READ(out.warn_daily_loss, risk.optional_positive_double("warn_daily_loss"));
  std::optional<bool> flatten;
  VX_CONFIG_READ(flatten, risk.optional_bool("flatten_on_daily_loss"));
  out.flatten_on_daily_loss = flatten.value_or(false);
  VX_CONFIG_READ(out.max_orders_per_second, risk.optional_positive_double("max_orders_per_second"));
  return out;
}

Result<std::vector<HotkeyBinding>> read_hotkeys(const TableReader& document) {
  const toml::array* array = nullptr;
  VX_CONFIG_READ(array, document.optional_array("hotkeys"));
  // Only an absent key brings in the defaults. An explicit `hotkeys = []` skips the loop and gives
  // an empty list, which leaves the user with no bindings.
  if (array == nullptr) return default_hotkeys();

  std::vector<HotkeyBinding> out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& node = *array->get(i);
    const auto* table = node.as_table();
    const std::string name = fmt::format("hotkeys[{}]", i);
    if (table == nullptr) {
      return Error::config(fmt::format("invalid type for `{}`: expected a table, found {}{}", name,
                                       kind_name(node.type()), location(node.source())));
    }
    // The two names count differently: the second entry is `hotkeys[1]` in type errors, but
    // "[[hotkeys]] entry 2" when a field is missing.
    const TableReader entry(*table, name, fmt::format("[[hotkeys]] entry {}", i + 1));
    HotkeyBinding binding;
    VX_CONFIG_READ(binding.key, entry.required_string("key"));
    // Taken as plain text: neither the key nor the action is compared with a list of known names
    // here.
    VX_CONFIG_READ(binding.action, entry.required_string("action"));
    VX_CONFIG_READ(binding.quantity, entry.optional_double("quantity"));
    VX_CONFIG_READ(binding.price_offset, entry.optional_double("price_offset"));
    out.push_back(std::move(binding));
  }
  return out;
}

// Each value first, then the keys of the whole file.
Result<ParsedConfig> read_document(const toml::table& root) {
  const TableReader document(root, "", "");
  ParsedConfig out;
  Config& config = out.config;
  VX_CONFIG_READ(config.broker, read_broker(document, out.warnings));
  VX_CONFIG_READ(config.account, read_account(document));
  VX_CONFIG_READ(config.tui, read_tui(document));
  VX_CONFIG_READ(config.risk, read_risk(document));
  VX_CONFIG_READ(config.hotkeys, read_hotkeys(document));
  VX_CONFIG_READ(config.theme, document.optional_string("theme"));
  for (KeyFinding& finding : check_keys(root)) {
    if (finding.refuses) {
      return Error::config(fmt::format("{}{}", finding.text, location(finding.where)));
    }
    out.warnings.push_back(std::move(finding.text));
  }
  return out;
}

// Looks up just these two keys, so a missing `base_url` does no harm here. The whole text has been
// parsed by then, however, so a syntax error inside [broker] still fails.
Result<KeySettings> read_key_settings(const toml::table& root) {
  const TableReader document(root, "", "");
  KeySettings out;
  VX_CONFIG_READ(out.hotkeys, read_hotkeys(document));
  VX_CONFIG_READ(out.theme, document.optional_string("theme"));
  return out;
}

#undef VX_CONFIG_READ

// The TOML reader reports syntax errors by exception; none may leave this file.
template <typename T>
Result<T> parse_and_read(std::string_view text, Result<T> (*read)(const toml::table&)) {
  try {
    // The document lives only until this block ends, while the readers hold references and
    // pointers into it. Whatever `read` returns must therefore own its data, as the copied strings
    // and numbers do.
    const toml::table root = toml::parse(text);
    return read(root);
  } catch (const toml::parse_error& e) {
    // The syntax error is caught ahead of std::exception, its base class, because only this type
    // carries the position in the text.
    return Error::config(fmt::format("{}{}", e.description(), location(e.source())));
  } catch (const std::bad_alloc&) {
    return Error::config("out of memory");
  } catch (const std::exception& e) {
    return Error::config(e.what());
  }
}

}  // namespace

Result<ParsedConfig> parse_config_with_warnings(std::string_view text,
                                               std::string_view path_for_messages) {
  auto parsed = parse_and_read(text, &read_document);
  if (!parsed) {
    return Error::config(
        fmt::format("Failed to parse {}: {}", path_for_messages, parsed.error().text()));
  }
  return parsed;
}

Result<Config> parse_config_text(std::string_view text, std::string_view path_for_messages) {
  auto parsed = parse_config_with_warnings(text, path_for_messages);
  if (!parsed) return std::move(parsed).error();
  return std::move(parsed->config);
}

Result<KeySettings> parse_key_settings_text(std::string_view text,
                                            std::string_view path_for_messages) {
  // The function passed decides the result type, so both entry points share the same exception
  // handling.
  auto settings = parse_and_read(text, &read_key_settings);
  if (!settings) {
    return Error::config(
        fmt::format("Failed to parse {}: {}", path_for_messages, settings.error().text()));
  }
  return settings;
}

}  // namespace vellix_core::config
