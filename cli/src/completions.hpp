// Shell completion scripts, generated from the parser's own description of the command line
// (describe_command_line) and the table of known values, so they offer exactly what parses.
//
//   vellix-cli completions bash > /usr/share/bash-completion/completions/vellix-cli
#pragma once

#include <string>

#include "command_line.hpp"

namespace vellix_cli {

std::string completion_script(Shell shell, const CommandLineDescription& command_line);

}  // namespace vellix_cli
