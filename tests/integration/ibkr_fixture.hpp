// vellix-cli and the core library with broker_type = "ibkr" against tws-sim: a private
// folder, a stand-in per test, configurations pointing at it, and runs of the real binary.
//
//   IbkrRun run;
//   auto sim = run.start_sim(R"({"pnlIntervalMs": 500})");
//   ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(41)), {"status"});
//   EXPECT_EQ(sim->violations(), std::vector<std::string>{});
#pragma once

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "integration/tws_sim_fixture.hpp"
#include "support/process.hpp"

namespace vellix_test {

// Shown in the "Connecting to ..." line only: IBKR never connects to it.
inline constexpr const char* kIbkrBaseUrl = "https://gateway.example";

struct IbkrConfig {
  std::optional<std::int32_t> client_id;
  std::optional<std::string> account_id;
  std::optional<bool> allow_live;
};

// The configuration of one client id, with the account settings when given. Members are
// assigned on a default value: GCC 12 warns about every member a designated initializer
// leaves out, and about default member initializers in their place as maybe uninitialized.
inline IbkrConfig ibkr_client(std::int32_t client_id, std::optional<std::string> account_id = {},
                              std::optional<bool> allow_live = {}) {
  IbkrConfig config;
  config.client_id = client_id;
  config.account_id = std::move(account_id);
  config.allow_live = allow_live;
  return config;
}

class IbkrRun {
 public:
  IbkrRun() = default;
  IbkrRun(const IbkrRun&) = delete;
  IbkrRun& operator=(const IbkrRun&) = delete;

  const std::filesystem::path& dir() const { return temp_.path(); }

  // A stand-in with `scenario_json` laid over its built-in scenario. Check running().
  std::unique_ptr<TwsSimulator> start_sim(const std::string& scenario_json = "") {
    const auto dir = this->dir() / ("tws-" + std::to_string(++sims_));
    std::filesystem::create_directories(dir);
    return std::make_unique<TwsSimulator>(dir, scenario_json);
  }

  std::string write_config(const std::string& gateway_address, const IbkrConfig& c = {}) {
    std::string text = std::string("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"") + kIbkrBaseUrl +
                       "\"\ngateway_address = \"" + gateway_address + "\"\n";
    if (c.client_id) text += "client_id = " + std::to_string(*c.client_id) + "\n";
    if (c.account_id || c.allow_live) {
      text += "\n[account]\n";
      if (c.account_id) text += "id = \"" + *c.account_id + "\"\n";
      if (c.allow_live) text += std::string("allow_live = ") + (*c.allow_live ? "true" : "false") + "\n";
    }
    const auto path = dir() / ("config-" + std::to_string(++configs_) + ".toml");
    std::ofstream(path) << text;
    return path.string();
  }
  std::string write_config(const TwsSimulator& sim, const IbkrConfig& c = {}) {
    return write_config(sim.address(), c);
  }

  // vellix-cli -c CONFIG ARGS...
  ProcessResult cli(const std::string& config, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", config});
    ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    ProcessResult r = run_process(VELLIX_CLI_PATH, args, options);
    EXPECT_FALSE(r.timed_out) << "vellix-cli " << args.at(2) << " did not end within 60 s";
    return r;
  }

 private:
  TempDir temp_{"vellix-ibkr-test"};
  int sims_ = 0;
  // Tests write configurations from several threads at once (one per concurrent run).
  std::atomic<int> configs_ = 0;
};

// The first lines of every run that reaches TWS.
inline std::string ibkr_connect_lines(const std::string& address, std::int32_t client_id) {
  return std::string("Connecting to ") + kIbkrBaseUrl + "...\n[ibkr] connecting to " + address +
         " with client_id=" + std::to_string(client_id) + "\n";
}
// The server version defaults to what a connection shows: the highest our client offers (176).
inline std::string ibkr_connected_lines(const std::string& address, std::int32_t client_id,
                                        int server_version = 176) {
  return ibkr_connect_lines(address, client_id) +
         "[ibkr] connected successfully (server_version=" + std::to_string(server_version) + ")\n";
}

// Waits until the stand-in has seen `count` connections closed by their clients, so that a
// later run may reuse a client id (TWS refuses an id that is still connected).
inline bool await_client_closes(const TwsSimulator& sim, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::size_t closed = 0;
    for (const auto& e : sim.log()) {
      if (const auto* ev = e.if_contains("event"); ev && ev->as_string() == "closed by the client") ++closed;
    }
    if (closed >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A loopback port bound but not listening: connecting to it is refused, and nothing else can
// take it while the object lives.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot reserve a loopback port";
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace vellix_test
