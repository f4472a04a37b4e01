// tws-sim driven from tests: start it on a free loopback port with a scenario overlay, read
// its wire log (every message the client sent, field by field, and every protocol violation
// it saw), and stop it by closing its standard input.
//
//   TwsSimulator sim(dir, R"({"maxServerVersion": 176})");   // dir: the test's temp folder
//   ... connect a client to sim.address() ("127.0.0.1:PORT") ...
//   auto orders = sim.messages("PLACE_ORDER");               // fields after the message id
//   EXPECT_EQ(sim.violations(), std::vector<std::string>{});
//
// TWS_SIM_PATH names the executable (compile definition of the test targets).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/object.hpp>
#include <gtest/gtest.h>

#include "integration/test_files.hpp"
#include "support/process.hpp"

namespace vellix_test {

class TwsSimulator {
 public:
  using Fields = std::vector<std::string>;

  TwsSimulator(const std::filesystem::path& dir, const std::string& scenario_json = "",
               const std::string& executable = TWS_SIM_PATH)
      : dir_(dir) {
    std::vector<std::string> args = {executable, "--port", "0", "--log", log_path().string(), "--exit-on-stdin-eof"};
    if (!scenario_json.empty()) {
      const auto scenario = dir_ / "tws-scenario.json";
      std::ofstream(scenario) << scenario_json;
      args.insert(args.end(), {"--scenario", scenario.string()});
    }
    start(args);
  }
  TwsSimulator(const TwsSimulator&) = delete;
  TwsSimulator& operator=(const TwsSimulator&) = delete;

  ~TwsSimulator() {
    stop();
    if (!process_.started()) return;  // never started: there is nothing to wait for (nor to kill)
    const int status = wait_exit(std::chrono::seconds(10));
    if (status == -1) {
      process_.kill();
      ADD_FAILURE() << "tws-sim did not stop when its standard input closed";
    } else if (status != 0 && !exit_checked_) {
      ADD_FAILURE() << "tws-sim ended with status " << status << "; its standard error:\n" << stderr_text();
    }
  }

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path log_path() const { return dir_ / "tws-log.jsonl"; }
  std::string stderr_text() const { return read_file(dir_ / "tws-stderr.txt"); }

  // Every log line so far (a torn last line, still being written, is skipped).
  std::vector<boost::json::object> log() const { return read_json_lines(log_path()); }

  // The fields (after the id) of every message of this name ("PLACE_ORDER"), in order.
  std::vector<Fields> messages(const std::string& name) const {
    std::vector<Fields> out;
    for (const auto& e : log()) {
      const auto* msg = e.if_contains("msg");
      if (!msg || msg->as_string() != name || !e.contains("fields")) continue;
      Fields f;
      for (const auto& v : e.at("fields").as_array()) f.emplace_back(v.as_string());
      out.push_back(std::move(f));
    }
    return out;
  }

  // Waits up to 10 s for `count` messages of this name: the client may still be sending.
  std::vector<Fields> await_messages(const std::string& name, std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto found = messages(name);
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      found = messages(name);
    }
    return found;
  }

  // "offered text -> negotiated version" of every handshake.
  std::vector<std::string> handshakes() const {
    std::vector<std::string> out;
    for (const auto& e : log()) {
      const auto* msg = e.if_contains("msg");
      if (msg && msg->as_string() == "HANDSHAKE") {
        out.push_back(std::string(e.at("offered").as_string()) + " -> " +
                      std::to_string(e.at("serverVersion").as_int64()));
      }
    }
    return out;
  }

  std::vector<std::string> violations() const {
    std::vector<std::string> out;
    for (const auto& e : log()) {
      if (const auto* v = e.if_contains("violation")) out.emplace_back(v->as_string());
    }
    return out;
  }

  // Closes its standard input: it stops and closes every connection.
  void stop() { process_.close_stdin(); }
  void terminate() { process_.signal(SIGTERM); }
  // A stalled TWS: the sockets stay open, nothing is answered until resume().
  void pause() const { process_.signal(SIGSTOP); }
  void resume() const { process_.signal(SIGCONT); }
  // The exit status (128 + signal when killed), or -1 when it has not ended within `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    if (exit_status_) return *exit_status_;
    const std::optional<Exit> exit = process_.wait(limit);
    if (!exit) return -1;
    const int status = exit->status();
    exit_status_ = status;
    exit_checked_ = true;
    return status;
  }

 private:
  void start(std::vector<std::string> args) {
    SpawnOptions options;
    options.in = Stream::pipe();
    options.err = Stream::file((dir_ / "tws-stderr.txt").string());
    process_ = Process::spawn(std::move(args), options);
    const std::string line = process_.read_line(std::chrono::seconds(10));
    process_.close_stdout();
    const std::string prefix = "listening 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
      ADD_FAILURE() << "tws-sim did not start; stdout: " << line << process_.error()
                    << "\nstderr: " << stderr_text();
      return;
    }
    port_ = std::stoi(line.substr(prefix.size()));
  }

  std::filesystem::path dir_;
  Process process_;
  int port_ = 0;
  std::optional<int> exit_status_;
  bool exit_checked_ = false;
};

}  // namespace vellix_test
