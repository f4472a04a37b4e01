// From state to texts: every number formatted, every row chosen and styled.
#include "view/view_model.hpp"

#include <cmath>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "input/key_chord.hpp"
#include "state/pane_rows.hpp"
#include "view/figures.hpp"

namespace vellix_tui {

namespace {

using vellix_core::types::Order;
using vellix_core::types::Position;
using vellix_core::types::PriceQuote;

struct Context {
  const ScreenState& state;
  const KeyboardState& keyboard;
  const ViewOptions& options;
  SteadyTime now;
};

const PriceQuote* quote_of(const ScreenState& state, const std::string& symbol) {
  auto it = state.app().quotes.find(symbol);
  return it == state.app().quotes.end() ? nullptr : &it->second;
}

std::optional<int> precision_of(const ScreenState& state, const std::string& symbol) {
  for (const auto& instrument : state.app().instruments) {
    if (instrument.symbol == symbol) return instrument.precision;
  }
  return std::nullopt;
}

Role pl_role(std::optional<double> value) {
  if (!value || *value == 0.0) return Role::normal;
  return *value > 0 ? Role::gain : Role::loss;
}

const char* link_text(LinkState link) {
  switch (link) {
    case LinkState::connected: return "CONNECTED";
    case LinkState::degraded: return "DEGRADED";
    case LinkState::disconnected: return "DISCONNECTED";
  }
  return "?";
}

Role link_role(LinkState link) {
  switch (link) {
    case LinkState::connected: return Role::gain;
    case LinkState::degraded: return Role::warning;
    case LinkState::disconnected: return Role::alert;
  }
  return Role::normal;
}

std::optional<double> position_quantity(const ScreenState& state, const std::string& symbol) {
  std::optional<double> total;
  for (const auto& position : state.app().positions) {
    if (position_symbol(position) == symbol) total = total.value_or(0.0) + position.quantity.value_or(0.0);
  }
  return total;
}

// A symbol without a quote: one the broker does not know never gets one.
const char* waiting_word(const ScreenState& state, const std::string& symbol) {
  if (state.is_unknown(symbol)) return "UNKNOWN";
  return state.connected() ? "WAITING" : "STALE";
}

void build_header(const Context& c, ViewModel& view) {
  const auto& app = c.state.app();
  view.header.push_back({c.state.broker_name(), Role::title});
  if (app.current_account) {
    const auto& account = *app.current_account;
    view.header.push_back({fmt::format("{} ({})", account.id, account.account_code.value_or("?")), Role::normal});
    const bool paper = account.paper.value_or(false);
    view.header.push_back({paper ? "PAPER" : "LIVE", paper ? Role::normal : Role::warning});
  } else {
    view.header.push_back({"no account", Role::dim});
  }
  const LinkState link = c.state.link(c.now);
  if (const auto& wait = c.state.reconnecting()) {
    // Rounded up: "in 0 s" would read as an attempt already made.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait->next_at - c.now).count();
    view.header.push_back({fmt::format("RECONNECTING (attempt {}, in {} s)", wait->attempt,
                                       std::max<std::int64_t>(0, (left + 999) / 1000)),
                           Role::alert});
  } else {
    view.header.push_back({link_text(link), link_role(link)});
  }
  if (c.keyboard.armed) {
    view.header.push_back({"ARMED", Role::alert});
  } else {
    view.header.push_back({c.options.read_only ? "SAFE (read-only)" : "SAFE", Role::normal});
  }

  const auto& focus = c.keyboard.selection.focus;
  if (!focus) {
    view.focus_line.push_back({"No symbol focused: / adds one", Role::dim});
    return;
  }
  const PriceQuote* quote = quote_of(c.state, *focus);
  const auto precision = precision_of(c.state, *focus);
  const Role price_role = c.state.quote_is_stale(*focus, c.now) ? Role::stale : Role::normal;
  view.focus_line.push_back({*focus, Role::title});
  view.focus_line.push_back({"Bid", Role::label});
  view.focus_line.push_back({quote && quote->bid ? price_text(quote->bid, precision) : "-", price_role});
  view.focus_line.push_back({"Ask", Role::label});
  view.focus_line.push_back({quote && quote->ask ? price_text(quote->ask, precision) : "-", price_role});
  view.focus_line.push_back({"Pos", Role::label});
  const auto quantity = position_quantity(c.state, *focus);
  view.focus_line.push_back({quantity ? quantity_text(quantity) : "0.0", Role::normal});
  // Colour alone does not reach every terminal: an old or delayed quote says so in words,
  // here where the trader reads the price, as it does in the watchlist.
  if (c.state.is_unknown(*focus)) {
    view.focus_line.push_back({"UNKNOWN", Role::warning});
  } else if (!c.state.quote_arrival(*focus)) {
    view.focus_line.push_back({"WAITING", Role::dim});
  } else if (price_role == Role::stale) {
    view.focus_line.push_back({"STALE", Role::stale});
  }
  if (quote && quote->delayed.value_or(false)) view.focus_line.push_back({"DELAYED", Role::stale});
}

void build_figures(const Context& c, ViewModel& view) {
  const auto& metrics = c.state.app().metrics;
  const Role role = c.state.connected() ? Role::normal : Role::stale;
  auto figure = [&](const char* label, std::optional<double> value, bool signed_value) {
    view.figures.push_back({label, Role::label});
    if (!value) {
      view.figures.push_back({"-", Role::dim});
    } else if (signed_value) {
      view.figures.push_back({signed_money_text(value), role == Role::stale ? role : pl_role(value)});
    } else {
      view.figures.push_back({money_text(value), role});
    }
  };
  vellix_core::types::AccountMetrics none;
  const auto& m = metrics ? *metrics : none;
  figure("Equity", m.equity, false);
  figure("Cash", m.cashWithoutLoan, false);
  figure("Available", m.availableFunds, false);
  figure("Open P&L", m.openPl, true);
  figure("Margin", m.initialMargin ? m.initialMargin : m.maintenanceMargin, false);
}

void mark_selection(const Context& c, Pane pane, const std::vector<RowKey>& rows, TableView& table) {
  table.active = c.keyboard.selection.pane == pane;
  table.selected = c.keyboard.selection.row_in(pane, rows);
}

void build_watchlist(const Context& c, ViewModel& view) {
  TableView& table = view.watchlist;
  table.title = "Watchlist";
  table.columns = {{"Symbol", Align::left, 10}, {"Bid", Align::right, 10},
                   {"Ask", Align::right, 10},   {"Last", Align::right, 10},
                   {"Spread", Align::right, 8}, {"Age", Align::right, 7},
                   {"Data", Align::left, 13}};
  table.empty_text = "Nothing watched: / adds a symbol";
  const auto rows = pane_rows(c.state, Pane::watchlist);
  for (const RowKey& row : rows) {
    const PriceQuote* quote = quote_of(c.state, row.symbol);
    const auto precision = precision_of(c.state, row.symbol);
    const bool stale = c.state.quote_is_stale(row.symbol, c.now);
    const Role price = stale ? Role::stale : Role::normal;
    std::vector<Text> cells;
    cells.push_back({row.symbol, Role::normal});
    if (!quote) {
      cells.insert(cells.end(), {{"", price}, {"", price}, {"", price}, {"", price}, {"-", Role::dim},
                                 {waiting_word(c.state, row.symbol), Role::stale}});
    } else {
      std::optional<double> spread;
      if (quote->bid && quote->ask) spread = *quote->ask - *quote->bid;
      const auto arrival = c.state.quote_arrival(row.symbol);
      std::string flags;
      // Prices for a symbol the broker says it does not list are none to trade on.
      if (c.state.is_unknown(row.symbol)) flags = "UNKNOWN";
      if (quote->delayed.value_or(false)) flags += flags.empty() ? "DELAYED" : " DELAYED";
      if (stale) flags += flags.empty() ? "STALE" : " STALE";
      cells.insert(cells.end(), {{price_text(quote->bid, precision), price},
                                 {price_text(quote->ask, precision), price},
                                 {price_text(quote->last, precision), price},
                                 {price_text(spread, precision), price},
                                 {arrival ? age_text(c.now - *arrival) : "-", Role::dim},
                                 {flags, stale ? Role::stale : Role::warning}});
    }
    table.rows.push_back(std::move(cells));
  }
  mark_selection(c, Pane::watchlist, rows, table);
}

void build_positions(const Context& c, ViewModel& view) {
  TableView& table = view.positions;
  const auto& app = c.state.app();
  table.title = fmt::format("Positions ({})", app.positions.size());
  table.columns = {{"Symbol", Align::left, 10}, {"Qty", Align::right, 10},
                   {"Cost Basis", Align::right, 12}, {"Last", Align::right, 10},
                   {"Unrealized P&L", Align::right, 15}};
  table.empty_text = "No open positions";
  const auto rows = pane_rows(c.state, Pane::positions);
  for (const RowKey& row : rows) {
    const Position& position = app.positions[row.index];
    const PriceQuote* quote = quote_of(c.state, row.symbol);
    const auto precision = precision_of(c.state, row.symbol);
    const Role price = c.state.quote_is_stale(row.symbol, c.now) ? Role::stale : Role::normal;
    std::optional<double> last = quote ? quote->last : std::nullopt;
    std::optional<double> pl;
    if (last && position.costBasis && position.quantity) {
      pl = (*last - *position.costBasis) * *position.quantity;
    }
    table.rows.push_back({{row.symbol, Role::normal},
                          {quantity_text(position.quantity), Role::normal},
                          {money_text(position.costBasis), Role::normal},
                          {price_text(last, precision), price},
                          {signed_money_text(pl), price == Role::stale ? price : pl_role(pl)}});
  }
  mark_selection(c, Pane::positions, rows, table);
}

// What triggers or prices an order, as the trader set it: a stop's trigger, a stop limit's
// limit and trigger ("179.40/179.50"), a trailing order's current stop or else its trail, a
// limit's price. A market order has none; anything else without a known price shows "-".
std::string price_cell(const Order& order, std::optional<double> limit, std::optional<int> precision) {
  const std::string type = order.type.value_or("");
  auto price = [&](std::optional<double> value) { return price_text(value, precision); };
  if (type == "STOP" || type == "STP") return order.stopPrice ? price(order.stopPrice) : "-";
  if (type == "STOP_LIMIT" || type == "STP LMT") {
    if (limit && order.stopPrice) return price(limit) + "/" + price(order.stopPrice);
    return order.stopPrice ? price(order.stopPrice) : (limit ? price(limit) : "-");
  }
  if (type == "TRAIL" || type == "TRAIL_LIMIT" || type == "TRAIL LIMIT") {
    if (order.trailStopPrice) return price(order.trailStopPrice);
    if (order.stopPrice) return price(order.stopPrice);
    if (order.trailingPercent) return fmt::format("trail {}%", quantity_text(order.trailingPercent));
    if (order.trailingAmount) return "trail " + price(order.trailingAmount);
    return "-";
  }
  if (limit) return price(limit);
  return type == "MARKET" ? "MKT" : "-";
}

// An order type in at most 9 characters, in the short words TWS's own screens use for the
// two that do not fit: "STP LMT", "TRAIL LMT".
std::string type_cell(const std::optional<std::string>& type) {
  const std::string word = type.value_or("");
  if (word == "STOP_LIMIT") return "STP LMT";
  if (word == "TRAIL_LIMIT" || word == "TRAIL LIMIT") return "TRAIL LMT";
  return word;
}

// A size beside its side: DXtrade signs a sale's quantity, which next to SELL would read as a
// second minus.
std::optional<double> unsigned_size(std::optional<double> size) {
  if (size) return std::fabs(*size);
  return size;
}

void build_orders(const Context& c, ViewModel& view) {
  TableView& table = view.orders;
  const auto& app = c.state.app();
  const auto rows = pane_rows(c.state, Pane::orders);
  table.title = fmt::format("Working orders ({})", rows.size());
  table.columns = {{"Symbol", Align::left, 10}, {"Side", Align::left, 5},
                   {"Type", Align::left, 8},    {"Qty", Align::right, 9},
                   {"Filled", Align::right, 9}, {"Price", Align::right, 10},
                   {"Status", Align::left, 11}, {"Id", Align::left, 8}};
  table.empty_text = "No working orders";
  const Role role = c.state.connected() ? Role::normal : Role::stale;
  bool wide_price = false;
  bool wide_type = false;
  for (const RowKey& row : rows) {
    const Order& order = app.orders[row.index];
    // The legs carry what the broker will execute when it reports legs (as the reports do).
    std::optional<double> quantity = order.quantity;
    std::optional<double> limit = order.limitPrice;
    std::optional<double> filled = order.filledQuantity;
    if (order.legs && !order.legs->empty()) {
      const auto& leg = order.legs->front();
      quantity = leg.quantity ? leg.quantity : quantity;
      limit = leg.price ? leg.price : limit;
      filled = leg.filledQuantity ? leg.filledQuantity : filled;
    }
    const auto precision = precision_of(c.state, row.symbol);
    std::string price = price_cell(order, limit, precision);
    wide_price = wide_price || price.size() > 10;
    std::string type = type_cell(order.type);
    wide_type = wide_type || type.size() > 8;
    table.rows.push_back({{row.symbol, role},
                          {order.side.value_or(""), role},
                          {std::move(type), role},
                          {quantity_text(unsigned_size(quantity)), role},
                          {quantity_text(unsigned_size(filled.value_or(0.0))), role},
                          {std::move(price), role},
                          {order.status.value_or("?"), role},
                          {row.key, Role::dim}});
  }
  if (wide_price) {
    // A stop limit's two prices take room from the fill, which is short while an order works,
    // so the pane still fits 80 columns.
    table.columns[4].width = 6;
    table.columns[5].width = 13;
  }
  // The id keeps its 8 columns at 80: the one spare goes to the type.
  if (wide_type) table.columns[2].width = 9;
  mark_selection(c, Pane::orders, rows, table);
}

std::string clock_text(WallTime time, bool utc) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  if (utc) {
    ::gmtime_r(&t, &parts);
  } else {
    ::localtime_r(&t, &parts);
  }
  return fmt::format("{:02}:{:02}:{:02}", parts.tm_hour, parts.tm_min, parts.tm_sec);
}

void build_log(const Context& c, ViewModel& view) {
  for (const LogEntry& entry : c.state.log_entries()) {
    Role role = Role::normal;
    if (entry.level == LogLevel::warning) role = Role::warning;
    if (entry.level == LogLevel::error) role = Role::alert;
    view.log.push_back({clock_text(entry.time, c.options.utc_times), {entry.text, role}});
  }
  view.log_active = c.keyboard.selection.pane == Pane::log;
  if (!view.log_active && c.keyboard.mode != Mode::log_line) return;
  view.log_selected = log_index(c.keyboard.selection.log, c.state.log_entries());
  if (c.keyboard.mode == Mode::log_line && view.log_selected) {
    view.log_shown = view.log[*view.log_selected];
  }
}

// What the keys of the pane in use do, after the keys that work everywhere.
void add_pane_keys(const Context& c, ViewModel& view) {
  const Selection& selection = c.keyboard.selection;
  switch (selection.pane) {
    case Pane::watchlist:
      if (selection.row_in(Pane::watchlist, pane_rows(c.state, Pane::watchlist))) {
        view.keys.push_back({"Del", "Remove"});
      }
      break;
    case Pane::orders: view.keys.push_back({"d/Del", "Cancel"}); break;
    case Pane::log:
      view.keys.push_back({"PgUp/PgDn", "Scroll"});
      view.keys.push_back({"Home/End", "Oldest/Newest"});
      view.keys.push_back({"Enter", "Whole line"});
      break;
    case Pane::positions: break;
  }
}

void build_keys(const Context& c, ViewModel& view) {
  view.mode = c.keyboard.mode;
  switch (view.mode) {
    case Mode::normal:
      view.keys = {{"q", "Quit"}, {"Tab", "Pane"}, {c.options.up_down + "/jk", "Select"},
                   {"/", "Symbol"}, {"?", "Keys"}, {"a", c.keyboard.armed ? "Safe" : "Arm"}};
      if (!c.state.connected()) view.keys.push_back({"r", "Reconnect"});
      add_pane_keys(c, view);
      break;
    case Mode::log_line:
      view.keys = {{"Esc", "Back"}, {"q", "Quit"}};
      break;
    case Mode::symbol_prompt:
      view.keys = {{"Enter", "Watch"}, {"Tab", "Complete"}, {"Esc", "Back"}};
      view.prompt_text = c.keyboard.prompt_text;
      view.prompt_matches = c.keyboard.prompt_matches;
      break;
    case Mode::confirm:
      view.keys = {{"y", "Send"}, {"any other key", "Drop"}};
      view.question = c.keyboard.question;
      break;
    case Mode::arm_prompt:
      view.keys = {{"Enter", "Arm"}, {"Esc", "Stay SAFE"}};
      view.prompt_label = "Account id to arm: ";
      view.prompt_text = c.keyboard.typed_account;
      break;
    case Mode::order_line:
      view.keys = {{"Enter", "Send"}, {"Up/Down", "Earlier lines"}, {"Esc", "Back"}};
      view.prompt_label = "Order: ";
      view.prompt_text = c.keyboard.order_line;
      view.order_preview = c.keyboard.order_preview;
      view.order_sendable = c.keyboard.order_sendable;
      break;
    case Mode::help:
      view.keys = {{"Esc", "Back"}, {"q", "Quit"}};
      view.help.clear();
      for (const BuiltinKey& entry : builtin_keys()) {
        if (entry.action == Action::reserved) continue;  // nothing to press for yet
        // Keys side by side that do one thing share a row: "Up/k  Select up".
        if (!view.help.empty() && view.help.back().label == entry.label) {
          view.help.back().key += "/" + chord_name(entry.key);
          continue;
        }
        view.help.push_back({chord_name(entry.key), std::string(entry.label)});
      }
      for (const auto& binding : c.options.hotkeys) {
        std::string label = binding.action;
        if (binding.quantity) label += fmt::format(" qty {}", quantity_text(binding.quantity));
        if (binding.price_offset) label += fmt::format(" offset {}", binding.price_offset.value());
        const auto key = parse_chord(binding.key);
        if (!key) {
          label += " (not a key)";
        } else if (clashes_with_builtin(*key)) {
          label += " (refused: a built-in key)";
        }
        view.help.push_back({binding.key, label});
      }
      break;
  }
}

}  // namespace

ViewModel build_view(const ScreenState& state, const KeyboardState& keyboard,
                     const ViewOptions& options, SteadyTime now) {
  const Context c{state, keyboard, options, now};
  ViewModel view;
  build_header(c, view);
  build_figures(c, view);
  build_watchlist(c, view);
  build_positions(c, view);
  build_orders(c, view);
  if (keyboard.chart_shown) view.chart = build_chart(state, keyboard.selection.focus, options.utc_times);
  build_log(c, view);
  build_keys(c, view);
  return view;
}

}  // namespace vellix_tui
