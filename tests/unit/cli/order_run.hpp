// Runs a trading command through the program's dispatch against the fake broker, answering
// the question with a scripted answer, and keeps everything the run wrote and sent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "unit/cli/fake_broker.hpp"

namespace vellix_cli::fake {

struct CommandRun {
  ExitStatus status = ExitStatus::success;
  std::string out;
  std::string err;
  std::vector<std::string> calls;
};

inline CommandRun run_cli(const Cli& cli, std::optional<std::string> answer,
                          const std::shared_ptr<FakeScript>& script,
                          vellix_core::broker::BrokerSession session) {
  CommandRun r;
  Confirmation confirmation;
  confirmation.yes = cli.yes;
  confirmation.read_answer = [answer] { return answer; };
  StringOutput out;
  StringOutput err;
  r.status = run_command(cli, std::move(session), confirmation, out, err);
  r.out = out.text();
  r.err = err.text();
  r.calls = script->recorded();
  return r;
}

inline Cli cli_of(Command command, CommandArgs args, bool yes = true, bool json = false) {
  Cli cli;
  cli.command = command;
  cli.args = std::move(args);
  cli.yes = yes;
  cli.json = json;
  return cli;
}

}  // namespace vellix_cli::fake
