// What each built-in action does.
#include "app/controller.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "input/key_decoder.hpp"
#include "trading/order_line_facts.hpp"
#include "view/layout.hpp"

namespace vellix_tui {

namespace {

Pane neighbour(Pane pane, int step) {
  const int next = (static_cast<int>(pane) + step + kPaneCount) % kPaneCount;
  return static_cast<Pane>(next);
}

}  // namespace

void Controller::start(const ScreenState& state) {
  enter_pane(selection_, Pane::watchlist, pane_rows(state, Pane::watchlist));
}

KeyboardState Controller::keyboard() const {
  return {.mode = mode_,
          .selection = selection_,
          .armed = trader_.rails().armed(),
          .prompt_text = prompt_.text,
          .prompt_matches = prompt_.matches,
          .typed_account = typed_account_,
          .question = trader_.rails().question(),
          .order_line = order_line_.text,
          .order_preview = {},
          .order_sendable = false,
          .chart_shown = chart_shown()};
}

KeyboardState Controller::keyboard(const ScreenState& state) const {
  KeyboardState keyboard = this->keyboard();
  if (mode_ == Mode::order_line) {
    const OrderLinePreview preview = screen_order_line_preview(order_line_.text, selection_.focus,
                                                               state, trader_.rails().settings());
    keyboard.order_line = order_line_.text;
    keyboard.order_preview = preview.text;
    keyboard.order_sendable = preview.outgoing.has_value();
  }
  return keyboard;
}

void Controller::on_resize(int columns) {
  if (columns != columns_) ++revision_;
  columns_ = columns;
}

bool Controller::chart_shown() const { return chart_choice_.value_or(columns_ >= kChartBesideWidth); }

std::vector<BrokerRequest> Controller::handle_key(const Key& key, ScreenState& state) {
  return handle_key(key, state, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
}

std::vector<BrokerRequest> Controller::handle_key(const Key& key, ScreenState& state,
                                                  SteadyTime now, WallTime wall) {
  ++revision_;
  if (key.code == KeyCode::focus_out) {
    on_focus_lost(state, wall);
    return {};
  }
  if (key.code == KeyCode::focus_in || key.code == KeyCode::paste) return {};
  if (mode_ == Mode::confirm) return confirm_key(key, state, now, wall);
  if (mode_ == Mode::arm_prompt) {
    arm_prompt_key(key, state, now, wall);
    return {};
  }
  if (auto action = builtin_action(key, mode_)) {
    // Delete names what it does by the pane: it cancels an order, it removes a watched symbol.
    if (*action == Action::cancel_selected_order && key == named_key(KeyCode::del) &&
        selection_.pane == Pane::watchlist) {
      action = Action::remove_watched_symbol;
    }
    return run(*action, state, now, wall);
  }
  if (mode_ == Mode::symbol_prompt && key.code == KeyCode::character && key.mods == kNoMods) {
    prompt_.type(key.ch);
  }
  if (mode_ == Mode::order_line && key.code == KeyCode::character && key.mods == kNoMods) {
    order_line_.type(key.ch);
  }
  if (mode_ == Mode::normal) {
    if (const Binding* binding = trader_.binding_for(key)) {
      auto requests = trader_.press(*binding, selection_.focus, state, now, wall);
      follow_question();
      return requests;
    }
  }
  return {};
}

// `y` sends what the question showed; any other key, the same hotkey included, drops it.
std::vector<BrokerRequest> Controller::confirm_key(const Key& key, ScreenState& state,
                                                   SteadyTime now, WallTime wall) {
  const bool yes = builtin_action(key, Mode::confirm) == Action::send_answered;
  auto requests = trader_.answer(yes, state, now, wall);
  follow_question();
  if (builtin_action(key, Mode::confirm) == Action::quit) quit_ = true;
  return requests;
}

void Controller::arm_prompt_key(const Key& key, ScreenState& state, SteadyTime now,
                                WallTime wall) {
  if (builtin_action(key, Mode::arm_prompt) == Action::quit) {
    quit_ = true;
  } else if (key == named_key(KeyCode::enter)) {
    trader_.arm_with_typed_id(typed_account_, state, now, wall);
    mode_ = Mode::normal;
  } else if (key == named_key(KeyCode::escape)) {
    state.log(LogLevel::info, "SAFE: hotkeys send nothing", wall);
    mode_ = Mode::normal;
  } else if (key == named_key(KeyCode::backspace)) {
    if (!typed_account_.empty()) typed_account_.pop_back();
  } else if (key.code == KeyCode::character && key.mods == kNoMods && key.ch < 0x80) {
    typed_account_ += static_cast<char>(key.ch);
  }
}

void Controller::follow_question() {
  if (trader_.asking()) {
    mode_ = Mode::confirm;
  } else if (mode_ == Mode::confirm) {
    mode_ = Mode::normal;
  }
}

std::vector<BrokerRequest> Controller::tick(ScreenState& state, SteadyTime now, WallTime wall) {
  const Mode before = mode_;
  auto requests = trader_.tick(selection_.focus, state, now, wall);
  follow_question();
  // The chart's history is asked for once a session per symbol, when its chart is first shown.
  if (chart_shown() && selection_.focus && state.want_bars(*selection_.focus)) {
    requests.push_back(BrokerRequest{RequestKind::today_bars, {}, *selection_.focus});
  }
  if (mode_ != before) ++revision_;
  return requests;
}

std::vector<BrokerRequest> Controller::on_positions(
    std::uint64_t token,
    const vellix_core::BasicResult<std::vector<vellix_core::types::Position>, std::string>& read,
    const std::vector<vellix_core::types::Instrument>& details, ScreenState& state,
    SteadyTime now, WallTime wall) {
  ++revision_;
  auto requests = trader_.on_positions(token, read, details, state, now, wall);
  follow_question();
  return requests;
}

void Controller::on_focus_lost(ScreenState& state, WallTime wall) {
  ++revision_;
  trader_.on_focus_lost(state, wall);
  follow_question();
}

std::vector<BrokerRequest> Controller::run(Action action, ScreenState& state, SteadyTime now,
                                           WallTime wall) {
  switch (action) {
    case Action::quit: quit_ = true; break;
    case Action::next_pane:
    case Action::previous_pane: {
      const Pane pane = neighbour(selection_.pane, action == Action::next_pane ? 1 : -1);
      enter_pane(selection_, pane, pane_rows(state, pane));
      // Coming to the log is coming to its news: the newest line.
      if (pane == Pane::log) selection_.log.number.reset();
      break;
    }
    case Action::select_up:
    case Action::select_down:
      if (selection_.pane == Pane::log) {
        move_log_cursor(selection_.log, state.log_entries(), action == Action::select_up ? -1 : 1);
        break;
      }
      move_selection(selection_, pane_rows(state, selection_.pane),
                     action == Action::select_up ? -1 : 1);
      break;
    case Action::open_symbol_prompt:
      prompt_ = SymbolPrompt{};
      mode_ = Mode::symbol_prompt;
      break;
    case Action::show_help: mode_ = Mode::help; break;
    case Action::close_overlay: mode_ = Mode::normal; break;
    case Action::remove_watched_symbol: return remove_selected_symbol(state, wall);
    case Action::log_page_up:
    case Action::log_page_down:
    case Action::log_oldest:
    case Action::log_newest:
    case Action::show_log_line: return log_key(action, state);
    case Action::reserved: break;
    case Action::open_order_line:
      order_line_.open();
      mode_ = Mode::order_line;
      break;
    case Action::send_order_line: return send_order_line(state, now, wall);
    case Action::recall_earlier: order_line_.earlier(); break;
    case Action::recall_later: order_line_.later(); break;
    case Action::reconnect:
      if (state.connected()) break;
      return {BrokerRequest{RequestKind::reconnect, {}, {}}};
    case Action::complete_symbol:
      if (prompt_.complete(state)) {
        return {BrokerRequest{RequestKind::search_symbol, {}, prompt_.searched}};
      }
      break;
    case Action::erase_character:
      if (mode_ == Mode::order_line) {
        order_line_.erase();
      } else {
        prompt_.erase();
      }
      break;
    case Action::toggle_arm:
      if (trader_.toggle_arm(state, now, wall)) {
        typed_account_.clear();
        mode_ = Mode::arm_prompt;
      }
      break;
    case Action::send_answered: break;  // read by confirm_key: only a question takes it
    case Action::toggle_chart: chart_choice_ = !chart_shown(); break;
    case Action::cancel_selected_order: {
      if (selection_.pane != Pane::orders) {
        state.log(LogLevel::warning, "Not sent: select a working order in the orders pane", wall);
        break;
      }
      auto requests = trader_.cancel_order(selection_.held_in(Pane::orders), state, now, wall);
      follow_question();
      return requests;
    }
    case Action::accept_symbol: {
      mode_ = Mode::normal;
      // Tickers are upper case: "aapl" typed is meant as AAPL, not a symbol of its own. The
      // prompt keeps what was typed, which is what the broker's search is asked for.
      std::string symbol = prompt_.text;
      for (char& ch : symbol) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (symbol.empty()) break;
      state.watch(symbol);
      focus_watched(selection_, symbol);
      auto symbols = state.take_unsubscribed();
      if (!symbols.empty()) return {BrokerRequest{RequestKind::subscribe_quotes, symbols, {}}};
      break;
    }
  }
  return {};
}

// Enter on a line at fault sends nothing and leaves the line open to be mended; a sendable
// one goes through the rails as a key's order does, and is kept for Up to bring back.
std::vector<BrokerRequest> Controller::send_order_line(ScreenState& state, SteadyTime now,
                                                       WallTime wall) {
  OrderLinePreview preview = screen_order_line_preview(order_line_.text, selection_.focus, state,
                                                       trader_.rails().settings());
  if (!preview.outgoing) {
    constexpr std::string_view kNotSendable = "Not sendable: ";
    std::string why = preview.text;
    if (why.starts_with(kNotSendable)) why.erase(0, kNotSendable.size());
    state.log(LogLevel::warning, "Not sent: " + why, wall);
    return {};
  }
  const auto parsed = parse_order_line(order_line_.text, selection_.focus);
  Outgoing outgoing = std::move(*preview.outgoing);
  // A line brought back may trade another symbol or size than the trader has in mind now.
  if (order_line_.recalled) outgoing.asking = Asking::always;
  order_line_.remember(parsed ? parsed->resolved : order_line_.text);
  order_line_.open();
  mode_ = Mode::normal;
  const std::string symbol = outgoing.orders.front().ticket.symbol;
  auto requests = trader_.submit_order(std::move(outgoing), PressKey{"order line", symbol}, state,
                                       now, wall);
  follow_question();
  return requests;
}

// PgUp, PgDn, Home, End and Enter read the log when it is the pane in use, and do nothing
// elsewhere: they are built-in keys everywhere so that no hotkey takes them.
std::vector<BrokerRequest> Controller::log_key(Action action, const ScreenState& state) {
  if (selection_.pane != Pane::log) return {};
  const auto& entries = state.log_entries();
  switch (action) {
    case Action::log_page_up: move_log_cursor(selection_.log, entries, -log_page_); break;
    case Action::log_page_down: move_log_cursor(selection_.log, entries, log_page_); break;
    case Action::log_oldest: log_cursor_to_oldest(selection_.log, entries); break;
    case Action::log_newest: selection_.log.number.reset(); break;
    case Action::show_log_line:
      if (log_index(selection_.log, entries)) mode_ = Mode::log_line;
      break;
    default: break;
  }
  return {};
}

std::vector<BrokerRequest> Controller::remove_selected_symbol(ScreenState& state, WallTime wall) {
  const auto before = pane_rows(state, Pane::watchlist);
  const auto index = selection_.row_in(Pane::watchlist, before);
  if (!index) {
    state.log(LogLevel::warning, "Nothing removed: select a symbol in the watchlist", wall);
    return {};
  }
  const std::string symbol = before[*index].symbol;
  state.unwatch(symbol);
  const auto after = pane_rows(state, Pane::watchlist);
  const bool held = std::any_of(after.begin(), after.end(),
                                [&](const RowKey& row) { return row.symbol == symbol; });
  if (held) {
    state.log(LogLevel::info,
              fmt::format("{} stays in the watchlist while a position in it is open", symbol), wall);
  } else if (!after.empty()) {
    // The row below takes the removed one's place, as in any list.
    const RowKey& next = after[std::min(*index, after.size() - 1)];
    selection_.held[static_cast<std::size_t>(Pane::watchlist)] = next.key;
    selection_.focus = next.symbol;
  } else {
    selection_.held[static_cast<std::size_t>(Pane::watchlist)].reset();
    selection_.focus.reset();
  }
  const bool in_file = file_watchlist_ && std::find(file_watchlist_->begin(), file_watchlist_->end(),
                                                    symbol) != file_watchlist_->end();
  if (!in_file) {
    state.log(LogLevel::info,
              fmt::format("Removed {} from the watchlist for this session (the configuration "
                          "file does not list it)",
                          symbol),
              wall);
    return {};
  }
  std::erase(*file_watchlist_, symbol);
  state.log(LogLevel::info, fmt::format("Removed {} from the watchlist", symbol), wall);
  return {BrokerRequest{RequestKind::save_watchlist, *file_watchlist_, {}}};
}

std::vector<BrokerRequest> Controller::handle_paste(std::string_view text, ScreenState& state) {
  ++revision_;
  switch (mode_) {
    case Mode::symbol_prompt:
      for (const Key& key : decode_keys(text, InputPaused::yes, Bursts::keys).keys) {
        if (key.code == KeyCode::character && key.mods == kNoMods) prompt_.type(key.ch);
      }
      return {};
    // A question is answered by a key typed for it: a paste, even of "y", drops it.
    case Mode::confirm:
      return confirm_key(Key{KeyCode::paste}, state, std::chrono::steady_clock::now(),
                         std::chrono::system_clock::now());
    // The account id that arms a live account must be typed, not pasted.
    case Mode::arm_prompt:
      state.log(LogLevel::warning, "Not pasted: type the account id to arm, then Enter",
                std::chrono::system_clock::now());
      return {};
    case Mode::order_line:
      order_line_.paste(text);
      return {};
    case Mode::normal:
    case Mode::help:
    case Mode::log_line: return {};
  }
  return {};
}

void Controller::on_search_answer(const std::string& text, std::vector<std::string> symbols,
                                  const ScreenState& state) {
  ++revision_;
  prompt_.add_found(text, std::move(symbols), state);
}

}  // namespace vellix_tui
