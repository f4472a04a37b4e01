// vellix-cli: prints one report of a trader's brokerage account.
#include <csignal>

#include "app.hpp"

int main(int argc, char** argv) {
  // A closed pipe must show up as a failed write that the program handles, not kill it.
  std::signal(SIGPIPE, SIG_IGN);
  return vellix_cli::run(argc, argv, VELLIX_VERSION);
}
