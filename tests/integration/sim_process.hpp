// What the simulator fixtures share: a private temporary folder, a simulator process started
// in the background (it names its address on its first line of output and stops when its
// standard input closes), and its JSON-lines log read back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "integration/run_process.hpp"

namespace vellix_test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every JSON object line of a log so far. The simulators flush whole lines, so a torn last
// line is one still being written and is skipped.
inline std::vector<boost::json::object> read_json_lines(const std::filesystem::path& path) {
  std::vector<boost::json::object> out;
  std::istringstream lines(read_file(path));
  for (std::string line; std::getline(lines, line);) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(line, ec);
    if (!ec && v.is_object()) out.push_back(std::move(v.get_object()));
  }
  return out;
}

// A fresh folder under the system's temporary one ("PREFIX.XXXXXX"), removed with everything
// in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A child started by start_background. Its pid is -1 when it could not be started.
struct BackgroundProcess {
  pid_t pid = -1;
  int stdin_fd = -1;   // the writing end of its standard input
  int stdout_fd = -1;  // the reading end of its standard output
  std::string first_output;  // what it wrote up to its first newline (or the wait's end)
};

// Starts args[0] with args, standard error into `stderr_path`, and reads its output until the
// first newline or `first_line_limit`. Both kept pipe ends are close-on-exec, so programs the
// test starts later do not hold the child's standard input open.
inline BackgroundProcess start_background(std::vector<std::string> args, const std::string& stderr_path,
                                          std::chrono::milliseconds first_line_limit) {
  BackgroundProcess p;
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return p;
  }
  std::vector<char*> argv = detail::c_strings(args);
  p.pid = ::fork();
  if (p.pid < 0) {
    ADD_FAILURE() << "fork failed";
    return p;
  }
  if (p.pid == 0) {
    const int err_fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    if (err_fd >= 0) ::dup2(err_fd, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  p.stdin_fd = in_pipe[1];
  p.stdout_fd = out_pipe[0];

  const auto deadline = std::chrono::steady_clock::now() + first_line_limit;
  while (p.first_output.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{p.stdout_fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(p.stdout_fd, buf, sizeof buf);
    if (n <= 0) break;
    p.first_output.append(buf, static_cast<std::size_t>(n));
  }
  return p;
}

// The child's exit status (128 + signal when killed), or -1 when it has not ended within `limit`.
inline int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pid > 0) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace vellix_test
