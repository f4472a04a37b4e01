// What each built-in action does.
#include "controller.hpp"

#include "key_decoder.hpp"

namespace vellix_tui {

namespace {

// Adding kPaneCount keeps the left side of % from going negative, since C++ would then give a
// negative remainder. With three panes, stepping back from 0 gives (0 - 1 + 3) % 3 = 2. This
// relies on the panes being numbered from 0 without gaps.
Pane neighbour(Pane pane, int step) {
  const int next = (static_cast<int>(pane) + step + kPaneCount) % kPaneCount;
  return static_cast<Pane>(next);
}

}  // namespace

void Controller::start(const ScreenState& state) {
  enter_pane(selection_, Pane::watchlist, pane_rows(state, Pane::watchlist));
}

std::vector<BrokerRequest> Controller::handle_key(const Key& key, ScreenState& state) {
  ++revision_;
  if (key.code == KeyCode::focus_out) {
    on_focus_lost(state);
    return {};
  }
  if (key.code == KeyCode::focus_in || key.code == KeyCode::paste) return {};
  if (auto action = builtin_action(key, mode_)) return run(*action, state);
  if (mode_ == Mode::confirm) return answer_confirmation(key, state);
  if (mode_ == Mode::arm_prompt) return type_in_arm_prompt(key, state);
  if (mode_ == Mode::symbol_prompt && key.code == KeyCode::character && key.mods == kNoMods) {
    prompt_.type(key.ch);
  }
  return {};
}

std::vector<BrokerRequest> Controller::run(Action action, ScreenState& state) {
  switch (action) {
    case Action::quit: quit_ = true; break;
    case Action::next_pane:
    case Action::previous_pane: {
      const Pane pane = neighbour(selection_.pane, action == Action::next_pane ? 1 : -1);
      enter_pane(selection_, pane, pane_rows(state, pane));
      break;
    }
    case Action::select_up:
    case Action::select_down:
      move_selection(selection_, pane_rows(state, selection_.pane),
                     action == Action::select_up ? -1 : 1);
      break;
    case Action::open_symbol_prompt:
      prompt_ = SymbolPrompt{};
      mode_ = Mode::symbol_prompt;
      break;
    case Action::show_help: mode_ = Mode::help; break;
    case Action::close_overlay: mode_ = Mode::normal; break;
    case Action::reconnect:
      if (state.connected()) break;
      return {BrokerRequest{RequestKind::reconnect, {}, {}}};
    case Action::complete_symbol:
      if (prompt_.complete(state)) {
        return {BrokerRequest{RequestKind::search_symbol, {}, prompt_.searched}};
      }
      break;
    case Action::erase_character: prompt_.erase(); break;
    case Action::toggle_arm: return toggle_arm(state);
    case Action::cancel_selected_order: return cancel_selected_order(state);
    case Action::accept_symbol: {
      mode_ = Mode::normal;
      const std::string symbol = prompt_.text;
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

std::vector<BrokerRequest> Controller::handle_paste(std::string_view text, ScreenState& state) {
  ++revision_;
  switch (mode_) {
    case Mode::symbol_prompt:
      for (const Key& key : decode_keys(text, InputPaused::yes, Bursts::keys).keys) {
        if (key.code == KeyCode::character && key.mods == kNoMods) prompt_.type(key.ch);
      }
      return {};
    // A question is answered by a key typed for it: a paste, even of "y", drops it.
    case Mode::confirm: return answer_confirmation(Key{KeyCode::paste}, state);
    // The account id that arms a live account must be typed, not pasted.
    case Mode::arm_prompt:
    case Mode::normal:
    case Mode::help: return {};
  }
  return {};
}

std::vector<BrokerRequest> Controller::toggle_arm(ScreenState& /*state*/) { return {}; }

std::vector<BrokerRequest> Controller::cancel_selected_order(ScreenState& /*state*/) { return {}; }

std::vector<BrokerRequest> Controller::answer_confirmation(const Key& /*key*/,
                                                           ScreenState& /*state*/) {
  mode_ = Mode::normal;
  return {};
}

std::vector<BrokerRequest> Controller::type_in_arm_prompt(const Key& key, ScreenState& /*state*/) {
  if (key.code == KeyCode::escape || key.code == KeyCode::enter) mode_ = Mode::normal;
  return {};
}

void Controller::on_focus_lost(ScreenState& /*state*/) {}

void Controller::on_search_answer(const std::string& text, std::vector<std::string> symbols,
                                  const ScreenState& state) {
  ++revision_;
  // Handed over in whatever mode is current, since the prompt may have closed while the search
  // ran; the searched text goes along with the symbols found.
  prompt_.add_found(text, std::move(symbols), state);
}

}  // namespace vellix_tui
