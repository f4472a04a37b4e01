// Unknown and misplaced keys: the closest known key by edit distance, and whether the slip
// could leave a limit off (then the file is refused rather than loaded without it).
#include "config/key_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "config/toml_writer.hpp"

namespace vellix_core::config {
namespace {

struct KnownTable {
  std::string_view path;  // empty for the document itself
  std::string_view home;  // where its keys belong, as a message says it
  std::vector<std::string_view> keys;
};

const KnownTable kDocument{"", "at the top level",
                           {"theme", "hotkeys", "broker", "account", "tui", "risk"}};
const KnownTable kBroker{"broker", "in [broker]",
                         {"broker_type", "base_url", "gateway_address", "client_id", "username",
                          "password"}};
const KnownTable kAccount{"account", "in [account]", {"id", "allow_live"}};
const KnownTable kTui{"tui", "in [tui]",
                      {"refresh_ms", "debug_log", "watchlist", "confirm_orders",
                       "max_order_quantity", "max_order_value", "reconnect"}};
const KnownTable kRisk{"risk", "in [risk]",
                       {"max_order_quantity", "max_order_value", "max_position_quantity",
                        "max_position_value", "price_band_percent", "max_open_orders",
                        "max_daily_loss", "warn_daily_loss", "flatten_on_daily_loss",
                        "max_orders_per_second"}};
const KnownTable kHotkey{"hotkeys", "in [[hotkeys]]", {"key", "action", "quantity", "price_offset"}};

// The tables in the order a tie between equally close keys is settled.
const std::array<const KnownTable*, 6> kTables = {&kDocument, &kBroker, &kAccount,
                                                  &kTui,      &kRisk,   &kHotkey};

bool holds(const KnownTable& table, std::string_view key) {
  return std::find(table.keys.begin(), table.keys.end(), key) != table.keys.end();
}

// A limit, or the table of them: a slip in one of these names must never go unnoticed.
bool is_limit(std::string_view key) { return key == "risk" || holds(kRisk, key); }

const KnownTable* child_table(std::string_view key) {
  if (key == "broker") return &kBroker;
  if (key == "account") return &kAccount;
  if (key == "tui") return &kTui;
  if (key == "risk") return &kRisk;
  return nullptr;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`, letter case aside; a
// difference of case alone still counts one. Three rows as long as `b`, so that a key of a
// million letters costs no memory.
std::size_t distance(std::string_view a_text, std::string_view b_text) {
  const std::string a = lower(a_text);
  const std::string b = lower(b_text);
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  const std::size_t edits = previous[b.size()];
  return edits == 0 && a_text != b_text ? 1 : edits;
}

struct Closest {
  std::string_view key;
  const KnownTable* table = nullptr;
  std::size_t edits = 0;
};

// The known key nearest to `key`, keys of `own` first on a tie; absent when none is near
// enough to be what was meant (about one edit in three letters).
std::optional<Closest> closest_known(std::string_view key, const KnownTable* own) {
  std::optional<Closest> best;
  const auto consider = [&](const KnownTable& table) {
    for (std::string_view known : table.keys) {
      const std::size_t most = std::max<std::size_t>(1, known.size() / 3);
      const std::size_t length_gap = key.size() > known.size() ? key.size() - known.size()
                                                               : known.size() - key.size();
      if (length_gap > most) continue;
      const std::size_t edits = distance(key, known);
      if (edits > most || edits >= key.size()) continue;
      if (!best || edits < best->edits) best = Closest{known, &table, edits};
    }
  };
  if (own != nullptr) consider(*own);
  for (const KnownTable* table : kTables) {
    if (table != own) consider(*table);
  }
  return best;
}

bool is_bare(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
  });
}

std::string shown_key(std::string_view key) {
  return is_bare(key) ? std::string(key) : toml_basic_string(key);
}

struct Place {
  const KnownTable* known = nullptr;  // null inside a table of no known name
  std::string path;                   // dotted, for tables of no known name
  std::string shown;                  // "in [tui]", "at the top level"
};

Place unknown_child(const Place& parent, std::string_view key) {
  Place child;
  child.path = parent.path.empty() ? shown_key(key) : fmt::format("{}.{}", parent.path, shown_key(key));
  child.shown = fmt::format("in [{}]", child.path);
  return child;
}

void check_table(const toml::table& table, const Place& place, std::vector<KeyFinding>& out);

// Inside a key of no known name: only a limit or the table of them is worth a word, since the
// key holding them has been named already.
void check_unknown_value(const toml::node& value, const Place& place, std::vector<KeyFinding>& out) {
  if (const auto* table = value.as_table()) {
    check_table(*table, place, out);
  } else if (const auto* array = value.as_array()) {
    for (const toml::node& element : *array) check_unknown_value(element, place, out);
  }
}

KeyFinding finding_for(std::string_view key, const Place& place) {
  KeyFinding finding;
  const std::string prefix = fmt::format("unknown key {} {}", shown_key(key), place.shown);
  const std::optional<Closest> closest = closest_known(key, place.known);
  if (closest && closest->edits == 0 && closest->key == key) {
    // The right name in the wrong table: a limit there would be no limit at all.
    finding.refuses = is_limit(key);
    finding.text = fmt::format("{}; it belongs {}", prefix, is_limit(key) && key != "risk"
                                                                ? kRisk.home
                                                                : closest->table->home);
  } else if (closest) {
    finding.refuses = place.known == &kRisk || is_limit(closest->key);
    finding.text = fmt::format("{}; did you mean {}?", prefix, closest->key);
  } else {
    finding.refuses = place.known == &kRisk;
    finding.text = prefix;
  }
  return finding;
}

void check_table(const toml::table& table, const Place& place, std::vector<KeyFinding>& out) {
  for (const auto& [key_node, value] : table) {
    const std::string_view key = key_node.str();
    if (place.known != nullptr && holds(*place.known, key)) {
      if (place.known == &kDocument) {
        if (const KnownTable* known = child_table(key); known != nullptr && value.is_table()) {
          check_table(*value.as_table(), Place{known, std::string(key), std::string(known->home)},
                      out);
        } else if (key == "hotkeys" && value.is_array()) {
          const toml::array& entries = *value.as_array();
          for (std::size_t i = 0; i < entries.size(); ++i) {
            if (const auto* entry = entries.get(i)->as_table()) {
              check_table(*entry, Place{&kHotkey, "hotkeys", fmt::format("in [[hotkeys]] entry {}", i + 1)},
                          out);
            }
          }
        }
      }
      continue;
    }
    KeyFinding finding = finding_for(key, place);
    finding.where = key_node.source().begin;
    if (finding.refuses || place.known != nullptr) out.push_back(std::move(finding));
    check_unknown_value(value, unknown_child(place, key), out);
  }
}

}  // namespace

std::vector<KeyFinding> check_keys(const toml::table& root) {
  std::vector<KeyFinding> out;
  check_table(root, Place{&kDocument, "", std::string(kDocument.home)}, out);
  std::stable_sort(out.begin(), out.end(), [](const KeyFinding& a, const KeyFinding& b) {
    return a.where.line != b.where.line ? a.where.line < b.where.line : a.where.column < b.where.column;
  });
  return out;
}

}  // namespace vellix_core::config
