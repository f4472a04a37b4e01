// The tws-sim executable through the test fixture: a real client socket through the handshake,
// the wire log, the scripted drop and restart, stopping on a closed stdin or SIGTERM, and its
// exit statuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/process.hpp"
#include "integration/tws_sim_fixture.hpp"
#include "tests/unit/sim/tws/wire_helpers.hpp"

#ifndef TWS_SIM_PATH
#error "TWS_SIM_PATH must name the tws-sim executable"
#endif

namespace tws_sim {
namespace {

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Reads until `count` messages arrived or the peer closed; the messages read.
std::vector<test::Fields> read_messages(int fd, std::size_t count) {
  FrameReader reader;
  std::vector<test::Fields> out;
  char buf[4096];
  while (out.size() < count) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reader.append(std::string_view(buf, static_cast<std::size_t>(n)));
    while (auto p = reader.next()) out.push_back(split_fields(*p).fields);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(Executable, ServesAClientAndLogsItsMessages) {
  vellix_test::TempDir dir("tws_sim_exe");
  vellix_test::TwsSimulator sim(dir.path());
  ASSERT_TRUE(sim.running());
  const int fd = connect_to(sim.port());
  ASSERT_GE(fd, 0);
  const std::string hello = test::client_hello("v100..176") + test::client_frame({"71", "2", "2001", ""});
  ASSERT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  auto messages = read_messages(fd, 6);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0][0], "176");
  EXPECT_EQ(messages[0][1].size(), 21u) << messages[0][1];  // YYYYMMDD HH:MM:SS EST
  EXPECT_EQ(messages[1][0], "15");

  // A second connection with the same client id is turned away and closed, even when the
  // client keeps sending after START_API.
  const int second = connect_to(sim.port());
  const std::string eager = hello + test::client_frame({"61", "1"}) + test::client_frame({"16", "1"});
  ASSERT_EQ(send(second, eager.data(), eager.size(), MSG_NOSIGNAL), static_cast<ssize_t>(eager.size()));
  auto refused = read_messages(second, 10);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1][3], "326");
  close(second);
  close(fd);

  sim.stop();
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(5)), 0);
  EXPECT_EQ(sim.handshakes(), (std::vector<std::string>{"v100..176 -> 176", "v100..176 -> 176"}));
  EXPECT_EQ(sim.messages("START_API"), (std::vector<test::Fields>{{"2", "2001", ""}, {"2", "2001", ""}}));
  EXPECT_TRUE(sim.violations().empty());
  auto lines = lines_of(sim.log_path().string());
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"({"conn":2,"event":"client id 2001 in use: closing"})"), lines.end());
}

// Reads until the stand-in closes the connection; false when it is still open after 5 s.
bool closed_by_peer(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return false;  // the receive time-out
  }
}

int connect_started(int port, const std::string& client_id) {
  const int fd = connect_to(port);
  if (fd < 0) return fd;
  const std::string hello = test::client_hello("v100..176") + test::client_frame({"71", "2", client_id, ""});
  send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
  read_messages(fd, 6);
  return fd;
}

TEST(Executable, ScriptedDropAndRestartCloseEverySocketAndTheRestartRefusesConnectionsAWhile) {
  vellix_test::TempDir dir("tws_sim_exe");
  vellix_test::TwsSimulator sim(dir.path(), R"({"faults": [
      {"afterSeconds": 0.5, "kind": "drop"},
      {"afterSeconds": 2, "kind": "restart", "downSeconds": 1}]})");
  ASSERT_TRUE(sim.running());
  const int first = connect_started(sim.port(), "2001");
  ASSERT_GE(first, 0);
  EXPECT_TRUE(closed_by_peer(first));
  close(first);

  // Connections are taken again at once after a drop.
  const int second = connect_started(sim.port(), "2002");
  ASSERT_GE(second, 0);
  EXPECT_TRUE(closed_by_peer(second));
  const auto closed_at = std::chrono::steady_clock::now();
  close(second);
  EXPECT_EQ(connect_to(sim.port()), -1) << "the restarting stand-in took a connection";
  int third = -1;
  while (third < 0 && std::chrono::steady_clock::now() - closed_at < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    third = connect_started(sim.port(), "2001");
  }
  ASSERT_GE(third, 0) << "no connection taken after the restart";
  EXPECT_GE(std::chrono::steady_clock::now() - closed_at, std::chrono::milliseconds(800));
  close(third);

  sim.stop();
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(5)), 0);
  auto lines = lines_of(sim.log_path().string());
  for (const char* line : {R"({"conn":0,"event":"fault: dropping every connection"})",
                           R"({"conn":1,"event":"dropped by the stand-in"})",
                           R"({"conn":0,"event":"fault: restart, refusing connections for 1000 ms"})",
                           R"({"conn":2,"event":"dropped by the stand-in"})",
                           R"({"conn":0,"event":"fault: restart over, accepting connections"})"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_TRUE(sim.violations().empty());
}

TEST(Executable, StopsOnSigterm) {
  vellix_test::TempDir dir("tws_sim_exe");
  vellix_test::TwsSimulator sim(dir.path());
  ASSERT_TRUE(sim.running());
  const int fd = connect_to(sim.port());  // an open connection does not hold the stop up
  sim.terminate();
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(5)), 0);
  close(fd);
}

TEST(Executable, ExitStatuses) {
  vellix_test::TempDir dir("tws_sim_exe");
  const std::string bad = (dir.path() / "bad.json").string();
  std::ofstream(bad) << R"({"maxServerVersion": 300})";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--scenario", bad}, 2, "maxServerVersion must lie in 157..178"},
      {{"--scenario", (dir.path() / "missing.json").string()}, 2, "cannot read the scenario"},
      {{"--port", "0", "--log", (dir.path() / "no/such/dir/log").string()}, 1, "cannot open the log"},
      {{"--bogus"}, 109, ""},
  };
  for (const auto& c : cases) {
    auto r = vellix_test::run_process(TWS_SIM_PATH, c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  auto print = vellix_test::run_process(TWS_SIM_PATH, {"print-scenario"});
  EXPECT_EQ(print.exit_status, 0);
  std::ifstream file(std::filesystem::path(VELLIX_SOURCE_DIR) / "sim/tws/scenarios/default.json");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(print.out, text);
}

}  // namespace
}  // namespace tws_sim
