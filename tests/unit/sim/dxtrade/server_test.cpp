// The dxtrade-sim executable on the wire: its address line, the request log, pipelined
// requests, the push channel's first frames, and stopping on a closed stdin or SIGTERM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>

#include "support/process.hpp"

#ifndef DXTRADE_SIM_PATH
#error "DXTRADE_SIM_PATH must name the dxtrade-sim executable"
#endif

namespace {

// A running dxtrade-sim with a pipe on its standard input; its standard output is read up to
// the address line and then closed.
class Sim {
 public:
  explicit Sim(const std::string& log_path,
               const std::string& scenario =
                   (std::filesystem::path(VELLIX_SOURCE_DIR) / "tests/unit/sim/dxtrade/quiet.json").string()) {
    vellix_test::SpawnOptions options;
    options.in = vellix_test::Stream::pipe();
    options.err = vellix_test::Stream::inherit();
    process_ = vellix_test::Process::spawn(
        {DXTRADE_SIM_PATH, "--log", log_path, "--exit-on-stdin-eof", "--scenario", scenario}, options);
    std::string line = process_.read_line(std::chrono::seconds(30));
    process_.close_stdout();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    first_line_ = line;
    if (line.rfind("listening http://127.0.0.1:", 0) == 0) port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }

  int port() const { return port_; }
  const std::string& first_line() const { return first_line_; }
  pid_t pid() const { return process_.pid(); }
  void close_stdin() { process_.close_stdin(); }
  // Exit status, or -1 if it did not end within `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    const std::optional<vellix_test::Exit> exit = process_.wait(limit);
    return exit ? exit->status() : -1;
  }

 private:
  vellix_test::Process process_;
  int port_ = 0;
  std::string first_line_;
};

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` and reads until the server closes (or `until` has been seen).
std::string send_and_read(int fd, const std::string& request, const std::string& until = "") {
  EXPECT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buf[4096];
  while (until.empty() || answer.find(until) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return answer;
}

std::string cookie_from(const std::string& answer, const std::string& name) {
  std::size_t at = answer.find("Set-Cookie: " + name + "=");
  if (at == std::string::npos) return "";
  at += 13 + name.size();
  return answer.substr(at, answer.find(';', at) - at);
}

std::vector<boost::json::value> log_lines(const std::string& path, const std::string& kind) {
  std::ifstream in(path);
  std::vector<boost::json::value> lines;
  for (std::string line; std::getline(in, line);) {
    auto v = boost::json::parse(line);
    if (v.at("kind") == kind.c_str()) lines.push_back(v);
  }
  return lines;
}

class SimServer : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sim-server-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(SimServer, LogsPipelinedRequestsExactlyAndStopsWhenStdinCloses) {
  std::string log = (dir_ / "log.jsonl").string();
  Sim sim(log);
  ASSERT_GT(sim.port(), 0) << sim.first_line();
  int fd = connect_to(sim.port());
  ASSERT_GE(fd, 0);
  const std::string first = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nx-lower: 1\r\nX-Upper: 2\r\nx-lower: 3\r\n\r\n";
  const std::string second =
      "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot json!";
  std::string answer = send_and_read(fd, first + second);  // both in one write
  close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("<meta name=\"csrf\" content=\""), std::string::npos);
  EXPECT_NE(answer.find("HTTP/1.1 403 Forbidden\r\n"), std::string::npos) << answer;  // no start-page cookie

  sim.close_stdin();
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(5)), 0);

  auto requests = log_lines(log, "request");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].at("rawHeader").as_string(), first);
  EXPECT_EQ(requests[0].at("headers"),
            boost::json::parse(R"([["Host","127.0.0.1"],["x-lower","1"],["X-Upper","2"],["x-lower","3"]])"));
  EXPECT_EQ(requests[1].at("method"), "POST");
  EXPECT_EQ(requests[1].at("body"), "not json!");
  EXPECT_EQ(log_lines(log, "stop").size(), 1u);
}

TEST_F(SimServer, PushChannelStartsWithTheTrackingIdThenTheAccounts) {
  std::string log = (dir_ / "log.jsonl").string();
  Sim sim(log);
  ASSERT_GT(sim.port(), 0) << sim.first_line();
  const std::string upgrade_head =
      "GET /client/connector?X-Atmosphere-tracking-id=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
      "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

  int fd = connect_to(sim.port());
  std::string refused = send_and_read(fd, upgrade_head + "\r\n", "\r\n\r\n");  // no session
  close(fd);
  EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused;

  fd = connect_to(sim.port());
  std::string page = send_and_read(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "</html>");
  std::string body = R"({"password":"demo-password","username":"demo"})";
  std::string login = send_and_read(fd,
                               "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: JSESSIONID=" +
                                   cookie_from(page, "JSESSIONID") + "\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n\r\n" + body,
                               "}}");
  close(fd);
  std::string session = cookie_from(login, "JSESSIONID");
  ASSERT_FALSE(session.empty()) << login;

  fd = connect_to(sim.port());
  std::string pushed = send_and_read(fd, upgrade_head + "Cookie: JSESSIONID=" + session + "\r\n\r\n", "SHORT_LOCATE_DESTINATIONS");
  close(fd);
  ASSERT_EQ(pushed.rfind("HTTP/1.1 101", 0), 0u) << pushed;
  std::string frames = pushed.substr(pushed.find("\r\n\r\n") + 4);
  // First frame: FIN + text, unmasked: "40|<36-character id>|0|X" (quiet.json turns heartbeats off).
  ASSERT_GE(frames.size(), 45u);
  EXPECT_EQ(static_cast<unsigned char>(frames[0]), 0x81);
  ASSERT_EQ(static_cast<unsigned char>(frames[1]), 43);
  std::string tracking = frames.substr(2, 43);
  EXPECT_EQ(tracking.substr(0, 3), "40|");
  EXPECT_EQ(tracking.substr(39), "|0|X");
  // Second frame: the ACCOUNTS envelope, length-prefixed (a 16-bit frame length follows 126).
  ASSERT_EQ(static_cast<unsigned char>(frames[46]), 126);
  std::size_t length = static_cast<unsigned char>(frames[47]) * 256u + static_cast<unsigned char>(frames[48]);
  std::string payload = frames.substr(49, length);
  std::size_t bar = payload.find('|');
  EXPECT_EQ(payload.substr(0, bar), std::to_string(payload.size() - bar - 1));  // ASCII only: bytes = units
  EXPECT_EQ(payload.substr(bar + 1, 19), R"({"type":"ACCOUNTS",)");

  kill(sim.pid(), SIGTERM);
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(5)), 0);
  auto opened = log_lines(log, "push-open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].at("trackingId").as_string(), tracking.substr(3, 36));
}

// A scripted fault at a second after the login reaches the push connection open by then: a
// close handshake, a dropped connection, or silence in which even a ping goes unanswered.
TEST_F(SimServer, ScriptedPushFaultsCloseDropOrSilenceTheOpenConnection) {
  struct Case {
    const char* fault;
    std::string expected;  // what the client reads after the fault
  };
  const Case cases[] = {{"closePush", "\x88"}, {"dropPush", ""}, {"silencePush", "nothing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string log = (dir_ / (std::string(c.fault) + ".jsonl")).string();
    const std::string scenario = (dir_ / (std::string(c.fault) + ".json")).string();
    std::ofstream(scenario) << R"({"push": {"quoteIntervalMs": 0, "heartbeatSeconds": 0}, "faults": [{"at": 1.0, "kind": ")"
                            << c.fault << R"("}]})";
    Sim sim(log, scenario);
    ASSERT_GT(sim.port(), 0) << sim.first_line();

    int fd = connect_to(sim.port());
    std::string page = send_and_read(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "</html>");
    const auto logged_in = std::chrono::steady_clock::now();  // no later than the platform saw it
    const std::string body = R"({"password":"demo-password","username":"demo"})";
    std::string login = send_and_read(fd,
                                      "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: JSESSIONID=" +
                                          cookie_from(page, "JSESSIONID") + "\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body,
                                      "\"demo\"}");  // the answer ends with the user's name
    close(fd);
    fd = connect_to(sim.port());
    std::string pushed = send_and_read(
        fd,
        "GET /client/connector HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: JSESSIONID=" +
            cookie_from(login, "JSESSIONID") + "\r\n\r\n",
        "SHORT_LOCATE_DESTINATIONS");
    ASSERT_EQ(pushed.rfind("HTTP/1.1 101", 0), 0u) << pushed;
    // An empty ping, masked as a client's must be, is answered before the fault.
    const std::string ping("\x89\x80\x01\x02\x03\x04", 6);
    EXPECT_NE(send_and_read(fd, ping, std::string("\x8a\x00", 2)).find(std::string("\x8a\x00", 2)), std::string::npos);
    ASSERT_LT(std::chrono::steady_clock::now() - logged_in, std::chrono::milliseconds(900)) << "too slow to see the fault come";

    std::this_thread::sleep_until(logged_in + std::chrono::milliseconds(1300));
    ASSERT_EQ(send(fd, ping.data(), ping.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ping.size()));
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);  // at most the 5 s receive time-out
    const std::string read = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : n == 0 ? "" : "nothing";
    EXPECT_EQ(read.substr(0, 1), c.expected.substr(0, 1));
    close(fd);
    sim.close_stdin();
    EXPECT_EQ(sim.wait_exit(std::chrono::seconds(5)), 0);
    ASSERT_EQ(log_lines(log, "fault").size(), 1u);
    EXPECT_EQ(log_lines(log, "fault")[0].at("fault"), c.fault);
    if (std::string(c.fault) == "silencePush") {
      EXPECT_EQ(log_lines(log, "push-silent").size(), 1u);
      EXPECT_TRUE(log_lines(log, "push-ping").size() == 1u) << "the ping during the silence was read";
    }
  }
}

}  // namespace
