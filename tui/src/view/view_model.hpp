// What the screen says, as rows and texts with style roles and no terminal: built from the
// screen's state, the keyboard's state and the clock, laid out later for any size.
//
//   ViewModel view = build_view(state, controller.keyboard(), options, now);
//   draw_screen(view, grid, glyphs);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "input/keymap.hpp"
#include "state/screen_state.hpp"
#include "state/selection.hpp"
#include "view/chart.hpp"
#include "view/grid.hpp"

namespace vellix_tui {

struct Text {
  std::string text;
  Role role = Role::normal;
};

enum class Align { left, right };

struct Column {
  std::string title;
  Align align = Align::left;
  int width = 8;  // at least this many cells; the last column takes what is left
};

struct TableView {
  std::string title;
  std::vector<Column> columns;
  std::vector<std::vector<Text>> rows;
  std::optional<std::size_t> selected;  // row index
  bool active = false;                  // the pane the keys move in
  std::string empty_text;
};

struct LogLine {
  std::string time;  // "HH:MM:SS", local time
  Text text;
};

struct KeyHint {
  std::string key;
  std::string label;
};

struct ViewModel {
  std::vector<Text> header;      // broker, account, PAPER/LIVE, link state, trading state
  std::vector<Text> focus_line;  // the focused symbol with bid, ask and position
  std::vector<Text> figures;     // label and value pairs
  TableView watchlist;
  TableView positions;
  TableView orders;
  ChartView chart;           // drawn where the layout finds room, when shown
  std::vector<LogLine> log;  // oldest first
  bool log_active = false;   // the log is the pane the keys move in
  std::optional<std::size_t> log_selected;  // index into `log`, while it is active
  LogLine log_shown;         // Mode::log_line: the selected line, whole
  std::vector<KeyHint> keys;
  Mode mode = Mode::normal;
  std::string prompt_label = "Symbol: ";
  std::string prompt_text;
  std::vector<std::string> prompt_matches;
  std::vector<KeyHint> help;  // every key, built-in and configured
  std::string question;       // Mode::confirm: what `y` sends
  std::string order_preview;  // Mode::order_line: above the line
  bool order_sendable = false;
};

// What the keys have set that the screen shows, copied from the controller each frame so the
// view never reaches into the key handling.
struct KeyboardState {
  Mode mode = Mode::normal;
  Selection selection;
  bool armed = false;
  std::string prompt_text;                  // Mode::symbol_prompt
  std::vector<std::string> prompt_matches;  // Mode::symbol_prompt
  std::string typed_account;                // Mode::arm_prompt
  std::string question;                     // Mode::confirm
  std::string order_line;                   // Mode::order_line: what is typed
  std::string order_preview;                // and what it would send, or its fault
  bool order_sendable = false;
  bool chart_shown = false;                 // `g`, or by default from the width
};

struct ViewOptions {
  bool read_only = false;
  std::vector<vellix_core::config::HotkeyBinding> hotkeys;
  std::string up_down = "Up/Dn";  // from the glyph set
  // Local time zone for log times; tests pin UTC.
  bool utc_times = false;
};

[[nodiscard]] ViewModel build_view(const ScreenState& state, const KeyboardState& keyboard,
                                   const ViewOptions& options, SteadyTime now);

}  // namespace vellix_tui
