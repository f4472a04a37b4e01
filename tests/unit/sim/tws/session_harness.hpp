// A Session on a scenario with its output split into messages and its log in a temp file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/tws/src/session.hpp"
#include "tests/unit/sim/tws/wire_helpers.hpp"

namespace tws_sim::test {

class SessionHarness {
 public:
  explicit SessionHarness(const std::string& overlay = "") {
    auto loaded = load_scenario(overlay);
    if (!loaded) ADD_FAILURE() << loaded.error();
    scenario_ = std::make_unique<Scenario>(loaded ? *loaded : Scenario{});
    book_ = std::make_unique<Book>(*scenario_);
    log_path_ = std::filesystem::temp_directory_path() /
                ("tws_sim_session_" + std::to_string(::getpid()) + "_" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".jsonl");
    log_.open(log_path_.string());
  }
  ~SessionHarness() {
    sessions_.clear();
    std::filesystem::remove(log_path_);
  }

  // Opens a session (connection number = its index + 1) sharing this harness's book.
  Session& open() {
    const int conn = static_cast<int>(sessions_.size()) + 1;
    auto out = std::make_shared<std::string>();
    outputs_.push_back(out);
    sessions_.push_back(std::make_unique<Session>(conn, *scenario_, *book_, log_, [out](const std::string& f) { *out += f; }));
    return *sessions_.back();
  }
  void close(std::size_t index) { sessions_[index].reset(); }

  // Bytes into session `index`; the messages it answered with.
  std::vector<Fields> feed(const std::string& bytes, std::size_t index = 0) {
    outputs_[index]->clear();
    sessions_[index]->receive(bytes);
    return take(index);
  }
  // What the session sent since the last feed or take (periodic messages).
  std::vector<Fields> take(std::size_t index = 0) {
    auto out = split_output(*outputs_[index]);
    outputs_[index]->clear();
    return out;
  }
  std::vector<Fields> send(const Fields& message, std::size_t index = 0) { return feed(client_frame(message), index); }

  // Handshake and START_API; the messages after the handshake reply.
  std::vector<Fields> connect(const std::string& offer = "v100..176", const std::string& client_id = "2001",
                              std::size_t index = 0) {
    auto reply = feed(client_hello(offer), index);
    EXPECT_EQ(reply.size(), 1u);
    return send({"71", "2", client_id, ""}, index);
  }

  std::vector<std::string> log_lines() const {
    std::ifstream in(log_path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> violations() const {
    std::vector<std::string> out;
    for (auto& l : log_lines()) {
      if (l.find("\"violation\"") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  Session& session(std::size_t index = 0) { return *sessions_[index]; }
  Book& book() { return *book_; }

 private:
  std::unique_ptr<Scenario> scenario_;
  std::unique_ptr<Book> book_;
  std::filesystem::path log_path_;
  WireLog log_;
  std::vector<std::shared_ptr<std::string>> outputs_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

// The message ids of a list of messages.
inline std::vector<std::string> ids(const std::vector<Fields>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.empty() ? "" : m[0]);
  return out;
}

}  // namespace tws_sim::test
