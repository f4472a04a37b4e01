// dxtrade-sim driven from tests: start it on a free loopback port with a scenario, read its
// request log, and run the real vellix-cli against it with a configuration that still holds
// the login (so that every run also goes through the credential migration).
//
//   SimRun run;                                       // a temporary folder, removed afterwards
//   auto sim = run.start_sim(R"({"csrf": {"meta": false}})");
//   ProcessResult r = run.cli(run.write_config(sim->base_url()), "status");
//   auto switches = sim->requests("POST", "/api/accounts/switch");
//
// Or drive the core library itself against the simulator (inside a test that runs with a
// private keyring, see fresh_process.hpp):
//   auto session = run.connect_library(sim->base_url());
//   auto stream = vellix_core::broker::start(std::move(session->streamer));
//   auto orders = await_event<event::Orders>(stream->events, [](auto& o) { return ...; });
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <gtest/gtest.h>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "dxtrade/session.hpp"
#include "integration/test_files.hpp"
#include "support/fresh_process.hpp"
#include "support/process.hpp"

namespace vellix_test {

namespace fs = std::filesystem;

// The login the built-in scenario accepts.
inline constexpr const char* kDemoUser = "demo";
inline constexpr const char* kDemoPassword = "demo-password";

// A request exactly as the simulator received it.
struct LoggedRequest {
  std::string method;
  std::string target;  // path and query
  bool tls = false;
  std::vector<std::pair<std::string, std::string>> headers;  // names as spelt, in order
  std::string body;
  // When it arrived, microseconds since the Unix epoch.
  std::int64_t received_us = 0;

  std::vector<std::string> header_names() const {
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h.first);
    return names;
  }
  // The value of the first header with this exact name; nullopt when absent.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& h : headers) {
      if (h.first == name) return h.second;
    }
    return std::nullopt;
  }
  std::string path() const { return target.substr(0, target.find('?')); }
};

// "a=1; b=2" as sorted name=value texts: the jar's order is not part of its meaning.
inline std::vector<std::string> cookie_pairs(const std::string& header) {
  std::vector<std::string> pairs;
  std::size_t at = 0;
  while (at <= header.size() && !header.empty()) {
    const std::size_t end = header.find("; ", at);
    pairs.push_back(header.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

enum class SimTls { off, trusted, untrusted };

// One dxtrade-sim process. It stops when its standard input closes, so a test that dies
// never leaves it running.
class Simulator {
 public:
  Simulator(const fs::path& dir, const std::string& scenario_json, SimTls tls) : dir_(dir) {
    std::vector<std::string> args = {VELLIX_SIM_PATH, "--port", "0", "--log", log_path().string(),
                                     "--exit-on-stdin-eof"};
    if (!scenario_json.empty()) {
      const fs::path scenario = dir_ / "scenario.json";
      std::ofstream(scenario) << scenario_json;
      args.insert(args.end(), {"--scenario", scenario.string()});
    }
    if (tls != SimTls::off) args.insert(args.end(), {"--tls", cert_dir().string()});
    if (tls == SimTls::untrusted) args.push_back("--untrusted-cert");
    start(args);
  }

  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  ~Simulator() {
    resume();  // a test that failed while the simulator was stopped
    process_.close_stdin();
    process_.close_stdout();
    if (!process_.started()) return;
    const std::optional<Exit> exit = process_.wait(std::chrono::seconds(10));
    if (!exit) {
      process_.kill();
      ADD_FAILURE() << "dxtrade-sim did not stop when its standard input closed";
      return;
    }
    EXPECT_TRUE(exit->status() == 0) << "dxtrade-sim ended badly; its standard error:\n" << stderr_text();
  }

  bool running() const { return !base_url_.empty(); }
  // SIGSTOP and SIGCONT: a platform that holds its connections open and answers nothing.
  void pause() const { process_.signal(SIGSTOP); }
  void resume() const { process_.signal(SIGCONT); }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  const std::string& base_url() const { return base_url_; }
  std::string authority() const { return base_url_.substr(base_url_.find("://") + 3); }
  fs::path ca_file() const { return cert_dir() / "ca.pem"; }
  fs::path log_path() const { return dir_ / "sim-log.jsonl"; }
  std::string stderr_text() const { return read_file(dir_ / "sim-stderr.txt"); }

  // Every log entry so far, in order.
  std::vector<boost::json::object> log() const { return read_json_lines(log_path()); }

  std::vector<boost::json::object> events(const std::string& kind) const {
    std::vector<boost::json::object> out;
    for (auto& e : log()) {
      if (e.at("kind").as_string() == kind) out.push_back(std::move(e));
    }
    return out;
  }

  // Received requests, optionally only those of one method and path (query excluded).
  std::vector<LoggedRequest> requests(const std::string& method = "",
                                      const std::string& path = "") const {
    std::vector<LoggedRequest> out;
    for (const auto& e : events("request")) {
      LoggedRequest r;
      r.method = std::string(e.at("method").as_string());
      r.target = std::string(e.at("target").as_string());
      r.tls = e.at("tls").as_bool();
      for (const auto& h : e.at("headers").as_array()) {
        const auto& pair = h.as_array();
        r.headers.emplace_back(std::string(pair.at(0).as_string()),
                               std::string(pair.at(1).as_string()));
      }
      if (const auto* body = e.if_contains("body")) r.body = std::string(body->as_string());
      if (const auto* at = e.if_contains("receivedUs")) r.received_us = at->as_int64();
      if ((method.empty() || r.method == method) && (path.empty() || r.path() == path)) {
        out.push_back(std::move(r));
      }
    }
    return out;
  }

  // "METHOD /path" of every received request, in order.
  std::vector<std::string> requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& r : requests()) paths.push_back(r.method + " " + r.path());
    return paths;
  }

  // Waits until the log holds `count` entries of `kind`: some are written after the client
  // has already gone (a close seen by the server).
  std::vector<boost::json::object> await_events(const std::string& kind, std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto found = events(kind);
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      found = events(kind);
    }
    return found;
  }

 private:
  fs::path cert_dir() const { return dir_ / "certs"; }

  void start(std::vector<std::string> args) {
    // The first line names the address; certificate generation may take a moment. Standard
    // output stays open until the simulator is gone.
    SpawnOptions options;
    options.in = Stream::pipe();
    options.err = Stream::file((dir_ / "sim-stderr.txt").string());
    process_ = Process::spawn(std::move(args), options);
    const std::string line = process_.read_line(std::chrono::seconds(30));
    const std::string prefix = "listening ";
    if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
      ADD_FAILURE() << "dxtrade-sim did not start; stdout: " << line << process_.error()
                    << "\nstderr: " << stderr_text();
      return;
    }
    base_url_ = line.substr(prefix.size(), line.find('\n') - prefix.size());
  }

  fs::path dir_;
  Process process_;
  std::string base_url_;
};

// The [account] table of a configuration; absent members are not written.
struct AccountSection {
  std::optional<std::string> id;
  std::optional<bool> allow_live;
};

// A test's private folder with the helpers to start simulators and run vellix-cli.
class SimRun {
 public:
  SimRun() = default;
  SimRun(const SimRun&) = delete;
  SimRun& operator=(const SimRun&) = delete;

  const fs::path& dir() const { return temp_.path(); }

  // A simulator with the scenario `scenario_json` (laid over the built-in one) in a folder of
  // its own. Check running() before using it.
  std::unique_ptr<Simulator> start_sim(const std::string& scenario_json = "",
                                       SimTls tls = SimTls::off) {
    const fs::path dir = this->dir() / ("sim-" + std::to_string(++sims_));
    fs::create_directories(dir);
    return std::make_unique<Simulator>(dir, scenario_json, tls);
  }

  // Writes a configuration holding the login in plain text, as a new user's file does; the
  // first run moves it into the credential store.
  std::string write_config(const std::string& base_url, const AccountSection& account = {},
                           const std::string& username = kDemoUser,
                           const std::string& password = kDemoPassword) {
    std::string text = "[broker]\nbase_url = \"" + base_url + "\"\n";
    if (!username.empty()) text += "username = \"" + username + "\"\n";
    if (!password.empty()) text += "password = \"" + password + "\"\n";
    if (account.id || account.allow_live) {
      text += "\n[account]\n";
      if (account.id) text += "id = \"" + *account.id + "\"\n";
      if (account.allow_live) text += std::string("allow_live = ") + (*account.allow_live ? "true" : "false") + "\n";
    }
    const fs::path path = dir() / ("config-" + std::to_string(++configs_) + ".toml");
    std::ofstream(path) << text;
    return path.string();
  }

  // Connects the core library to the platform at `base_url` the way vellix-cli does (or,
  // with PreCheck::none, vellix-tui): the configuration's login moves into the credential
  // store, then connect(). Only inside rerun_in_fresh_process(Keyring::private_one).
  vellix_core::Result<vellix_core::broker::BrokerSession> connect_library(
      const std::string& base_url, const AccountSection& account = {},
      const vellix_core::dxtrade::SessionTiming& timing = {},
      vellix_core::dxtrade::PreCheck pre_check = vellix_core::dxtrade::PreCheck::before_order) {
    auto config = vellix_core::config::Config::load(write_config(base_url, account));
    if (!config) return std::move(config).error();
    return vellix_core::dxtrade::connect(*config, timing, pre_check);
  }

  // vellix-cli -c CONFIG COMMAND, with `env` on top of the test's environment.
  ProcessResult cli(const std::string& config, const std::string& command,
                    std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    return cli_args(config, {command}, std::move(env));
  }

  // vellix-cli -c CONFIG ARGS..., for commands with arguments of their own.
  ProcessResult cli_args(const std::string& config, const std::vector<std::string>& args,
                         std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    ProcessOptions options;
    options.env = std::move(env);
    options.timeout = std::chrono::seconds(60);
    std::vector<std::string> full = {"-c", config};
    full.insert(full.end(), args.begin(), args.end());
    ProcessResult r = run_process(VELLIX_CLI_PATH, full, options);
    EXPECT_FALSE(r.timed_out) << "vellix-cli " << args.front() << " did not end within 60 s";
    return r;
  }

 private:
  TempDir temp_{"vellix-dxtrade-test"};
  int sims_ = 0;
  // Tests write configurations from several threads at once (one per concurrent run).
  std::atomic<int> configs_ = 0;
};

// Header names of each kind of request as they reach the platform, in order: the browser's
// sets with the HTTP client's own Host, User-Agent and Content-Length where it puts them.
namespace wire {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";
inline constexpr const char* kSecChUa =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";

inline const std::vector<std::string> kStartPageHeaders = {
    "Host", "User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Sec-CH-UA",
    "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
    "Sec-Fetch-Site", "Sec-Fetch-User", "Upgrade-Insecure-Requests"};

inline const std::vector<std::string> kLoginHeaders = {
    "Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
    "X-Requested-With", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest",
    "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie", "Content-Length"};

inline const std::vector<std::string> kSwitchHeaders = {
    "Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
    "X-Requested-With", "X-CSRF-Token", "Sec-CH-UA", "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform",
    "Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Origin", "Referer", "Cookie",
    "Content-Length"};

inline const std::vector<std::string> kRouteSettingHeaders = {
    "Host", "User-Agent", "Content-Type", "X-CSRF-Token", "Cookie", "Content-Length"};

inline const std::vector<std::string> kUpgradeHeaders = {
    "Host", "Cookie", "Origin", "Connection", "Upgrade", "Sec-WebSocket-Version",
    "Sec-WebSocket-Key"};

inline constexpr const char* kUpgradeTarget =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
    "&sessionState=dx-new&guest-mode=false";

}  // namespace wire

// Receives events until one of kind E satisfies `wanted` or `timeout` has passed; the events
// received on the way are appended to `seen` when given.
template <typename E, typename Pred>
std::optional<E> await_event(vellix_core::Receiver<vellix_core::broker::BrokerEvent>& events,
                             Pred wanted, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                             std::vector<vellix_core::broker::BrokerEvent>* seen = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  vellix_core::broker::BrokerEvent ev;
  while (events.recv_until(deadline, ev) == vellix_core::RecvStatus::Ok) {
    if (seen != nullptr) seen->push_back(ev);
    if (const E* e = std::get_if<E>(&ev); e != nullptr && wanted(*e)) return *e;
  }
  return std::nullopt;
}

// "Connecting to {url}...\n", the one line every run that reaches connecting starts with.
inline std::string connecting_line(const std::string& url) { return "Connecting to " + url + "...\n"; }

}  // namespace vellix_test
