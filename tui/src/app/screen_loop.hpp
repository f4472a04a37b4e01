// The terminal's thread: waits on keys, broker news and signals at once, folds what came,
// and draws at most every refresh period (at once after a key), never when nothing changed.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

#include "app/broker_link.hpp"
#include "app/controller.hpp"
#include "app/inbox.hpp"
#include "render/renderer.hpp"
#include "state/screen_state.hpp"
#include "view/glyphs.hpp"
#include "view/view_model.hpp"

namespace vellix_tui {

struct ScreenParts {
  ScreenState& state;
  BrokerLink& link;
  Inbox& inbox;
  Renderer& renderer;
  const Glyphs& glyphs;
  ViewOptions options;
  std::chrono::milliseconds refresh{100};
  HotkeyTrader trader;
  // The configuration file's watchlist, and what writes its line back; absent when there is
  // no file to write.
  std::optional<std::vector<std::string>> file_watchlist = {};
  std::function<vellix_core::Result<void>(const std::vector<std::string>&)> save_watchlist = {};
};

// Returns when the user quits, a quitting signal arrives or the terminal goes away.
void run_screen(ScreenParts parts);

}  // namespace vellix_tui
