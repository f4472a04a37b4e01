// The program entry as a function: parse, load the configuration, connect, take over the
// terminal, run the screen, give the terminal back; returns the exit status.
#pragma once

#include <string_view>

namespace vellix_tui {

// Exit statuses: 0 after quitting, 1 when the configuration or the connection fails, 2 for a
// usage error or when standard input and output are not a terminal.
int run(int argc, const char* const* argv, std::string_view version);

}  // namespace vellix_tui
