// The program entry as a function: parse, load, connect, run one command, exit status.
#pragma once

namespace vellix_cli {

int run(int argc, char** argv);

}  // namespace vellix_cli
