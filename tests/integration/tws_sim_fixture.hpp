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

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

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
    const int status = wait_exit(std::chrono::seconds(10));
    if (status == -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      ADD_FAILURE() << "tws-sim did not stop when its standard input closed";
    } else if (status != 0 && !exit_checked_) {
      ADD_FAILURE() << "tws-sim ended with status " << status << "; its standard error:\n" << stderr_text();
    }
  }

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path log_path() const { return dir_ / "tws-log.jsonl"; }
  std::string stderr_text() const { return read_text(dir_ / "tws-stderr.txt"); }

  // Every log line so far (a torn last line, still being written, is skipped).
  std::vector<boost::json::object> log() const {
    std::vector<boost::json::object> out;
    std::istringstream lines(read_text(log_path()));
    for (std::string line; std::getline(lines, line);) {
      boost::system::error_code ec;
      auto v = boost::json::parse(line, ec);
      if (!ec && v.is_object()) out.push_back(std::move(v.get_object()));
    }
    return out;
  }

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
  void stop() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  void terminate() { ::kill(pid_, SIGTERM); }
  // The exit status (128 + signal when killed), or -1 when it has not ended within `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    if (exit_status_) return *exit_status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        exit_checked_ = true;
        return *exit_status_;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  static std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void start(std::vector<std::string> args) {
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    const std::string err_path = (dir_ / "tws-stderr.txt").string();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in_pipe[0], 0);
      ::dup2(out_pipe[1], 1);
      if (err_fd >= 0) ::dup2(err_fd, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // The kept ends are close-on-exec: programs started later do not hold tws-sim's stdin open.
    stdin_fd_ = in_pipe[1];
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{out_pipe[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[128];
      const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out_pipe[0]);
    const std::string prefix = "listening 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
      ADD_FAILURE() << "tws-sim did not start; stdout: " << line << "\nstderr: " << stderr_text();
      return;
    }
    port_ = std::stoi(line.substr(prefix.size()));
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
  std::optional<int> exit_status_;
  bool exit_checked_ = false;
};

}  // namespace vellix_test
