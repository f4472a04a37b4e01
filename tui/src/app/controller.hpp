// Keys to actions to changes of what the screen shows, and to requests for the broker. Pure:
// it never calls the broker, it returns what to ask, so the terminal's thread never waits.
//
//   for (const Key& key : decoded.keys) {
//     for (auto& request : controller.handle_key(key, state)) broker_tasks.run(request);
//   }
//
// A configured chord that is no built-in key goes to the hotkey trader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/key.hpp"
#include "input/keymap.hpp"
#include "state/order_line_input.hpp"
#include "state/screen_state.hpp"
#include "state/selection.hpp"
#include "state/symbol_prompt.hpp"
#include "trading/broker_request.hpp"
#include "trading/hotkey_trader.hpp"
#include "view/view_model.hpp"

namespace vellix_tui {

class Controller {
 public:
  Controller() = default;
  explicit Controller(HotkeyTrader trader) : trader_(std::move(trader)) {}

  // Selects the first watched symbol, so the screen opens with a focus.
  void start(const ScreenState& state);
  // The watchlist of the configuration file: a symbol removed from it is saved by a
  // save_watchlist request. Without this (no file to write), removals last the session.
  void keep_watchlist_in_file(std::vector<std::string> watchlist) { file_watchlist_ = std::move(watchlist); }
  // How many log lines the log pane shows, as last drawn: PgUp and PgDn move that many.
  void set_log_page(int lines) { log_page_ = lines > 1 ? lines : 1; }
  // Keys, and the focus events that travel with them (KeyCode::focus_in, focus_out).
  std::vector<BrokerRequest> handle_key(const Key& key, ScreenState& state, SteadyTime now,
                                        WallTime wall);
  // The same at the clocks' time.
  std::vector<BrokerRequest> handle_key(const Key& key, ScreenState& state);
  // Text pasted at once: typed in the symbol prompt, a "no" to a question, and never read as
  // keys anywhere, so pasted text cannot trigger a hotkey or answer "y".
  std::vector<BrokerRequest> handle_paste(std::string_view text, ScreenState& state);
  // The broker's answer to a search started from the prompt.
  void on_search_answer(const std::string& text, std::vector<std::string> symbols,
                        const ScreenState& state);

  // Every turn of the loop: questions expire, the link's changes disarm, the focused
  // symbol's details are fetched.
  std::vector<BrokerRequest> tick(ScreenState& state, SteadyTime now, WallTime wall);
  // Answers of the broker link.
  std::vector<BrokerRequest> on_positions(
      std::uint64_t token,
      const vellix_core::BasicResult<std::vector<vellix_core::types::Position>, std::string>& read,
      const std::vector<vellix_core::types::Instrument>& details, ScreenState& state,
      SteadyTime now, WallTime wall);
  void on_sent(std::uint64_t id) { trader_.on_sent(id); }
  void on_focus_lost(ScreenState& state, WallTime wall);
  // The terminal's width: the chart is shown by default from kChartBesideWidth on.
  void on_resize(int columns);
  [[nodiscard]] bool chart_shown() const;

  Mode mode() const { return mode_; }
  const HotkeyTrader& trader() const { return trader_; }
  // What has been typed at the live account's arming prompt.
  const std::string& typed_account() const { return typed_account_; }
  const Selection& selection() const { return selection_; }
  const SymbolPrompt& prompt() const { return prompt_; }
  const OrderLineInput& order_line() const { return order_line_; }
  // What the screen shows of the above.
  [[nodiscard]] KeyboardState keyboard() const;
  // The same with the order line's preview, which reads the screen's figures.
  [[nodiscard]] KeyboardState keyboard(const ScreenState& state) const;
  bool quit_requested() const { return quit_; }
  // Counts every change a key made to what is shown.
  std::size_t revision() const { return revision_; }

 private:
  std::vector<BrokerRequest> run(Action action, ScreenState& state, SteadyTime now, WallTime wall);
  std::vector<BrokerRequest> confirm_key(const Key& key, ScreenState& state, SteadyTime now,
                                         WallTime wall);
  void arm_prompt_key(const Key& key, ScreenState& state, SteadyTime now, WallTime wall);
  std::vector<BrokerRequest> send_order_line(ScreenState& state, SteadyTime now, WallTime wall);
  void follow_question();
  std::vector<BrokerRequest> remove_selected_symbol(ScreenState& state, WallTime wall);
  std::vector<BrokerRequest> log_key(Action action, const ScreenState& state);


  Mode mode_ = Mode::normal;
  Selection selection_;
  SymbolPrompt prompt_;
  OrderLineInput order_line_;
  HotkeyTrader trader_;
  std::string typed_account_;
  int columns_ = 0;
  std::optional<bool> chart_choice_;  // set by `g`; until then the width decides
  std::optional<std::vector<std::string>> file_watchlist_;
  int log_page_ = 1;
  bool quit_ = false;
  std::size_t revision_ = 0;
};

}  // namespace vellix_tui
