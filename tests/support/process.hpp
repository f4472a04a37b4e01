// The one way the tests start a program: a child with each standard stream wired as the test
// needs (a pipe, a file, a descriptor, /dev/null, inherited or closed), read as it goes, waited
// for with a limit, and killed and reaped when its owner goes. run_process runs one to the end.
//
//   SpawnOptions options;
//   options.in = Stream::pipe();
//   Process sim = Process::spawn({SIM_PATH, "--port", "0"}, options);
//   std::string line = sim.read_line(std::chrono::seconds(10));  // "listening ..."
//   sim.close_stdin();
//   std::optional<Exit> exit = sim.wait(std::chrono::seconds(10));
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vellix_test {

// Where one standard stream of the child goes.
struct Stream {
  enum class Kind {
    null,      // /dev/null
    pipe,      // a pipe whose other end the parent reads or writes
    file,      // `path`, created or emptied
    fd,        // the parent's descriptor `fd`
    inherit,   // the parent's own stream
    closed,    // not open at all
    dead_pipe, // a pipe whose reading end is already closed: every write fails with EPIPE
  };
  Kind kind = Kind::null;
  std::string path;
  int fd = -1;

  static Stream null() { return {}; }
  static Stream pipe() { return {Kind::pipe, {}, -1}; }
  static Stream file(std::string path) { return {Kind::file, std::move(path), -1}; }
  static Stream descriptor(int fd) { return {Kind::fd, {}, fd}; }
  static Stream inherit() { return {Kind::inherit, {}, -1}; }
  static Stream closed() { return {Kind::closed, {}, -1}; }
  static Stream dead_pipe() { return {Kind::dead_pipe, {}, -1}; }
};

struct SpawnOptions {
  // Environment changes over the test's own environment: a value sets, nullopt unsets.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  Stream in = Stream::null();
  Stream out = Stream::pipe();
  Stream err = Stream::pipe();
  // The child starts with SIGPIPE's default action even where the test ignores it.
  bool default_sigpipe = false;
};

// How a child ended.
struct Exit {
  int code = -1;   // the exit status, -1 when a signal ended it
  int signal = 0;  // the signal that ended it, 0 when it exited

  // The shell's form: the exit status, or 128 + the signal.
  int status() const { return signal != 0 ? 128 + signal : code; }
  bool clean() const { return signal == 0 && code == 0; }
};

namespace detail {

inline std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : changes) {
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

inline Exit exit_of(int status) {
  Exit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

}  // namespace detail

class Process {
 public:
  // Starts args[0] (a path, not looked up) with `args`. The parent's pipe ends are
  // close-on-exec, so programs the test starts later do not hold this child's streams open.
  // started() says whether it ran; error() says why not.
  static Process spawn(std::vector<std::string> args, const SpawnOptions& options = {}) {
    Process p;
    std::vector<char*> argv = detail::c_strings(args);
    std::vector<std::string> env_texts = detail::child_environment(options.env);
    std::vector<char*> envp = detail::c_strings(env_texts);

    // child_fd[i] is what becomes descriptor i in the child (-1: closed; -2: left as it is).
    const Stream* streams[3] = {&options.in, &options.out, &options.err};
    int child_fd[3] = {-2, -2, -2};
    int parent_fd[3] = {-1, -1, -1};
    std::vector<int> to_close;  // the child's ends, closed in the parent once it runs
    for (int i = 0; i < 3; ++i) {
      const Stream& s = *streams[i];
      switch (s.kind) {
        case Stream::Kind::null:
          child_fd[i] = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
          to_close.push_back(child_fd[i]);
          break;
        case Stream::Kind::file:
          child_fd[i] = ::open(s.path.c_str(),
                               (i == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) | O_CLOEXEC, 0600);
          to_close.push_back(child_fd[i]);
          break;
        case Stream::Kind::pipe:
        case Stream::Kind::dead_pipe: {
          int ends[2];
          if (::pipe2(ends, O_CLOEXEC) != 0) {
            p.error_ = std::string("pipe: ") + std::strerror(errno);
            for (int fd : to_close) ::close(fd);
            for (int fd : parent_fd) {
              if (fd >= 0) ::close(fd);
            }
            return p;
          }
          const int child_end = i == 0 ? ends[0] : ends[1];
          const int parent_end = i == 0 ? ends[1] : ends[0];
          child_fd[i] = child_end;
          to_close.push_back(child_end);
          if (s.kind == Stream::Kind::dead_pipe) {
            ::close(parent_end);
          } else {
            parent_fd[i] = parent_end;
          }
          break;
        }
        case Stream::Kind::fd:
          child_fd[i] = s.fd;
          break;
        case Stream::Kind::inherit:
          child_fd[i] = -2;
          break;
        case Stream::Kind::closed:
          child_fd[i] = -1;
          break;
      }
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls from here on. Each wanted descriptor is first lifted
      // above 2, so that wiring one stream never overwrites the source of another.
      if (options.default_sigpipe) ::signal(SIGPIPE, SIG_DFL);
      int lifted[3];
      for (int i = 0; i < 3; ++i) lifted[i] = child_fd[i] >= 0 ? ::fcntl(child_fd[i], F_DUPFD_CLOEXEC, 3) : child_fd[i];
      for (int i = 0; i < 3; ++i) {
        if (lifted[i] >= 0) {
          ::dup2(lifted[i], i);
        } else if (lifted[i] == -1) {
          ::close(i);
        }
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    for (int fd : to_close) {
      if (fd >= 0) ::close(fd);
    }
    if (pid < 0) {
      p.error_ = std::string("fork: ") + std::strerror(errno);
      for (int fd : parent_fd) {
        if (fd >= 0) ::close(fd);
      }
      return p;
    }
    p.pid_ = pid;
    p.in_ = parent_fd[0];
    p.out_ = parent_fd[1];
    p.err_ = parent_fd[2];
    return p;
  }

  Process() = default;
  Process(Process&& other) noexcept { *this = std::move(other); }
  Process& operator=(Process&& other) noexcept {
    if (this != &other) {
      end();
      pid_ = std::exchange(other.pid_, -1);
      in_ = std::exchange(other.in_, -1);
      out_ = std::exchange(other.out_, -1);
      err_ = std::exchange(other.err_, -1);
      exit_ = std::exchange(other.exit_, std::nullopt);
      error_ = std::move(other.error_);
    }
    return *this;
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // A child still running is killed and reaped: a failed test leaves nothing behind.
  ~Process() { end(); }

  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  // The parent's ends of the pipes, -1 where the stream is no pipe (or is closed).
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }

  void close_stdin() { close_fd(in_); }
  void close_stdout() { close_fd(out_); }

  void signal(int sig) const {
    if (pid_ > 0 && !exit_) ::kill(pid_, sig);
  }

  // Standard output up to and with its first newline, or what came before `limit` passed or
  // the stream closed. Reads byte by byte, so nothing after the line is taken from the pipe.
  std::string read_line(std::chrono::milliseconds limit) const {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out_ >= 0 && (line.empty() || line.back() != '\n')) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }

  // Reads standard output and error (the pipes among them) into `out` and `err` until both
  // close. `on_output`, when given, sees what was read so far after every round of at most
  // `round`. False when `limit` passed first; the child is then still running.
  bool drain(std::string& out, std::string& err, std::chrono::milliseconds limit,
             const std::function<void(const std::string&, const std::string&)>& on_output = {},
             std::chrono::milliseconds round = std::chrono::hours(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int* owned[2] = {&out_, &err_};
    int open_count = (out_ >= 0 ? 1 : 0) + (err_ >= 0 ? 1 : 0);
    while (open_count > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const int ready = ::poll(fds, 2, static_cast<int>(std::min(left, round).count()));
      if (ready < 0 && errno != EINTR) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close_fd(*owned[i]);
          fds[i].fd = -1;
          --open_count;
        }
      }
      if (on_output) on_output(out, err);
    }
    return true;
  }

  // How it ended, if it has.
  std::optional<Exit> try_wait() {
    if (exit_ || pid_ <= 0) return exit_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_ = detail::exit_of(status);
    return exit_;
  }

  // How it ended, or nullopt when it has not within `limit` (it is then still running).
  std::optional<Exit> wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && !try_wait()) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_;
  }

  // How it ended, however long that takes.
  Exit wait() {
    if (pid_ > 0 && !exit_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      exit_ = detail::exit_of(status);
    }
    return exit_.value_or(Exit{});
  }

  // Kills it (if still running) and reaps it.
  Exit kill() {
    if (pid_ > 0 && !exit_) ::kill(pid_, SIGKILL);
    return wait();
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  void end() {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    kill();
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<Exit> exit_;
  std::string error_;
};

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

// Runs `path` with `args` to its end, standard input on /dev/null, capturing standard output
// and error.
//
//   ProcessResult r = run_process(VELLIX_CLI_PATH, {"--help"});
//   EXPECT_EQ(r.exit_status, 0);
inline ProcessResult run_process(const std::string& path, std::vector<std::string> args,
                                 const ProcessOptions& options = {}) {
  ProcessResult result;
  args.insert(args.begin(), path);
  SpawnOptions spawn;
  spawn.env = options.env;
  spawn.default_sigpipe = true;
  if (options.stdout_mode == StdoutMode::closed_pipe) spawn.out = Stream::dead_pipe();
  if (options.stdout_mode == StdoutMode::closed_fd) spawn.out = Stream::closed();
  Process p = Process::spawn(std::move(args), spawn);
  if (!p.started()) {
    result.err = p.error();
    return result;
  }
  result.timed_out = !p.drain(result.out, result.err, options.timeout);
  const Exit exit = result.timed_out ? p.kill() : p.wait();
  result.exit_status = exit.code;
  result.term_signal = exit.signal;
  return result;
}

}  // namespace vellix_test
