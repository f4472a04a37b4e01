// Keys to actions to changes of what the screen shows, and to requests for the broker. Pure:
// it never calls the broker, it returns what to ask, so the terminal's thread never waits.
//
//   for (const Key& key : decoded.keys) {
//     for (auto& request : controller.handle_key(key, state)) broker_tasks.run(request);
//   }
//
// Hotkey trading slots in here: a configured chord becomes another action.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "key.hpp"
#include "keymap.hpp"
#include "screen_state.hpp"
#include "selection.hpp"
#include "symbol_prompt.hpp"

namespace vellix_tui {

enum class RequestKind { subscribe_quotes, search_symbol, reconnect };

struct BrokerRequest {
  RequestKind kind;
  std::vector<std::string> symbols;  // subscribe_quotes
  std::string text;                  // search_symbol

  friend bool operator==(const BrokerRequest&, const BrokerRequest&) = default;
};

class Controller {
 public:
  // Selects the first watched symbol, so the screen opens with a focus.
  void start(const ScreenState& state);
  // Keys, and the focus events that travel with them (KeyCode::focus_in, focus_out).
  std::vector<BrokerRequest> handle_key(const Key& key, ScreenState& state);
  // Text pasted at once: typed in the symbol prompt, a "no" to a question, and never read as
  // keys anywhere, so pasted text cannot trigger a hotkey or answer "y".
  std::vector<BrokerRequest> handle_paste(std::string_view text, ScreenState& state);
  // The broker's answer to a search started from the prompt.
  void on_search_answer(const std::string& text, std::vector<std::string> symbols,
                        const ScreenState& state);

  Mode mode() const { return mode_; }
  const Selection& selection() const { return selection_; }
  const SymbolPrompt& prompt() const { return prompt_; }
  bool quit_requested() const { return quit_; }
  // Counts every change a key made to what is shown.
  std::size_t revision() const { return revision_; }

 private:
  std::vector<BrokerRequest> run(Action action, ScreenState& state);

  // Where hotkey trading plugs in: each is routed here already and does nothing yet.
  std::vector<BrokerRequest> toggle_arm(ScreenState& state);
  std::vector<BrokerRequest> cancel_selected_order(ScreenState& state);
  // Mode::confirm: `y` sends what the question showed, any other key drops it.
  std::vector<BrokerRequest> answer_confirmation(const Key& key, ScreenState& state);
  // Mode::arm_prompt: text typed, Enter arms when it is the account id, Esc leaves.
  std::vector<BrokerRequest> type_in_arm_prompt(const Key& key, ScreenState& state);
  // The terminal's window lost the focus: an armed screen disarms.
  void on_focus_lost(ScreenState& state);

  Mode mode_ = Mode::normal;
  Selection selection_;
  SymbolPrompt prompt_;
  bool quit_ = false;
  std::size_t revision_ = 0;
};

}  // namespace vellix_tui
