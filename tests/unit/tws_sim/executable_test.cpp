// The tws-sim executable: its address line, a real client socket through the handshake,
// the wire log, stopping on a closed stdin or SIGTERM, and its exit statuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "integration/run_process.hpp"
#include "tests/unit/tws_sim/wire_helpers.hpp"

#ifndef TWS_SIM_PATH
#error "TWS_SIM_PATH must name the tws-sim executable"
#endif

namespace tws_sim {
namespace {

class Sim {
 public:
  Sim(const std::string& log_path, const std::string& scenario_path = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[1]);
      close(out[0]);
      if (scenario_path.empty()) {
        execl(TWS_SIM_PATH, TWS_SIM_PATH, "--port", "0", "--log", log_path.c_str(), "--exit-on-stdin-eof", nullptr);
      } else {
        execl(TWS_SIM_PATH, TWS_SIM_PATH, "--port", "0", "--log", log_path.c_str(), "--exit-on-stdin-eof",
              "--scenario", scenario_path.c_str(), nullptr);
      }
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
    close(out[0]);
    if (first_line_.rfind("listening 127.0.0.1:", 0) == 0) port_ = std::stoi(first_line_.substr(20));
  }
  ~Sim() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) close(stdin_);
  }
  int port() const { return port_; }
  const std::string& first_line() const { return first_line_; }
  void close_stdin() {
    close(stdin_);
    stdin_ = -1;
  }
  void terminate() { kill(pid_, SIGTERM); }
  int wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  bool waited_ = false;
  std::string first_line_;
};

// Returns a TCP socket connected to the simulator on the loopback address, or -1 when the
// connection fails. The caller owns the descriptor and has to close it.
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
  // Bounds each later recv on this socket to five seconds, so a simulator that never answers makes
  // a test fail on a short message list instead of hanging it.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Reads until `count` messages arrived or the peer closed; the messages read.
std::vector<test::Fields> read_messages(int fd, std::size_t count) {
  FrameReader reader;
  std::vector<test::Fields> out;
  char buf[4096];
  // The count is checked only between receives, while the inner loop drains every complete frame
  // from the bytes at hand. The result can therefore hold more than `count` messages if several
  // arrive together, or fewer if the stream ends first.
  while (out.size() < count) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed and -1 an error or the receive timeout. All of them end the read
    // quietly, so callers must check the size before indexing.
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

struct TempDir {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("tws_sim_exe_" + std::to_string(getpid()) + "_" +
                                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(Executable, ServesAClientAndLogsItsMessages) {
  TempDir dir;
  const std::string log = (dir.path / "wire.jsonl").string();
  Sim sim(log);
  ASSERT_GT(sim.port(), 0) << sim.first_line();
  const int fd = connect_to(sim.port());
  ASSERT_GE(fd, 0);
  const std::string hello = test::client_hello("v100..176") + test::client_frame({"71", "2", "2001", ""});
  ASSERT_EQ(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  auto messages = read_messages(fd, 6);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0][0], "176");
  EXPECT_EQ(messages[0][1].size(), 21u) << messages[0][1];  // YYYYMMDD HH:MM:SS EST
  EXPECT_EQ(messages[1][0], "15");

  // A second connection with the same client id is turned away and closed.
  const int second = connect_to(sim.port());
  ASSERT_EQ(send(second, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  auto refused = read_messages(second, 10);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1][3], "326");
  close(second);
  close(fd);

  sim.close_stdin();
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(5)), 0);
  auto lines = lines_of(log);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      R"({"conn":1,"dir":"in","msg":"START_API","id":71,"fields":["2","2001",""]})"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"({"conn":2,"event":"client id 2001 in use: closing"})"), lines.end());
}

TEST(Executable, StopsOnSigterm) {
  TempDir dir;
  Sim sim((dir.path / "wire.jsonl").string());
  ASSERT_GT(sim.port(), 0);
  const int fd = connect_to(sim.port());  // an idle connection does not hold the stop up
  sim.terminate();
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(5)), 0);
  close(fd);
}

TEST(Executable, ExitStatuses) {
  TempDir dir;
  const std::string bad = (dir.path / "bad.json").string();
  std::ofstream(bad) << R"({"maxServerVersion": 300})";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--scenario", bad}, 2, "maxServerVersion must lie in 157..178"},
      {{"--scenario", (dir.path / "missing.json").string()}, 2, "cannot read the scenario"},
      {{"--port", "0", "--log", (dir.path / "no/such/dir/log").string()}, 1, "cannot open the log"},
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
