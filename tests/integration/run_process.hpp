// Runs a program to completion and captures its standard output, standard error and exit
// status, for tests that drive the real binaries.
//
//   ProcessResult r = run_process(VELLIX_CLI_PATH, {"--help"});
//   EXPECT_EQ(r.exit_status, 0);
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vellix_test {

enum class StdoutMode {
  capture,
  // A pipe whose reading end is already closed: every write fails with EPIPE.
  closed_pipe,
  // File descriptor 1 not open at all.
  closed_fd,
};

struct ProcessOptions {
  // Environment changes over the test's own environment: a value sets, nullopt unsets.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  StdoutMode stdout_mode = StdoutMode::capture;
  // The child is killed after this long; the result then says timed_out.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

struct ProcessResult {
  std::string out;
  std::string err;
  // The exit status, or -1 when the child was ended by a signal.
  int exit_status = -1;
  // The signal that ended the child, 0 when it exited.
  int term_signal = 0;
  bool timed_out = false;
};

namespace detail {

inline std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : options.env) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

inline std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace detail

inline ProcessResult run_process(const std::string& path, std::vector<std::string> args,
                                 const ProcessOptions& options = {}) {
  ProcessResult result;
  args.insert(args.begin(), path);
  std::vector<char*> argv = detail::c_strings(args);
  std::vector<std::string> env_texts = detail::child_environment(options);
  std::vector<char*> envp = detail::c_strings(env_texts);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (options.stdout_mode == StdoutMode::closed_pipe) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  pid_t pid = fork();
  if (pid < 0) {
    result.err = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    signal(SIGPIPE, SIG_DFL);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (options.stdout_mode == StdoutMode::closed_fd) {
      close(1);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = (out_pipe[0] >= 0 ? 1 : 0) + 1;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace vellix_test
