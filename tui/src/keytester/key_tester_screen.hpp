// The key tester's terminal loop: reads keys (with the same Esc wait as the trading screen),
// shows each one, redraws on a resize, and returns on q, Ctrl-C, a quitting signal or the
// terminal going away.
#pragma once

#include "keytester/key_tester.hpp"
#include "render/renderer.hpp"

namespace vellix_tui {

void run_key_tester(KeyTester& tester, Renderer& renderer);

}  // namespace vellix_tui
