// run-measured COMMAND [ARGS...]: runs COMMAND with this program's standard streams and, on
// file descriptor 3 (or standard error when 3 is not open), prints one line
// "wall_us cpu_us maxrss_kb exit_status": its wall time, user + system CPU time and peak
// resident memory, in microseconds and kilobytes. GNU time reports CPU time in hundredths of
// a second, too coarse for a process that runs for a few milliseconds; this reads the same
// resource usage from wait4 at full resolution. Exit status: the command's, 127 when it could
// not be started.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: run-measured COMMAND [ARGS...]\n");
    return 2;
  }
  FILE* report = ::fcntl(3, F_GETFD) != -1 ? ::fdopen(3, "w") : stderr;
  if (report != stderr) ::fcntl(3, F_SETFD, FD_CLOEXEC);  // the command does not inherit it
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "run-measured: fork: %s\n", std::strerror(errno));
    return 127;
  }
  if (pid == 0) {
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "run-measured: %s: %s\n", argv[1], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "run-measured: wait4: %s\n", std::strerror(errno));
      return 127;
    }
  }
  const auto wall = std::chrono::steady_clock::now() - start;
  const long long cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL +
                           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(report, "%lld %lld %ld %d\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(wall).count()),
               cpu_us, usage.ru_maxrss, exit_status);
  std::fclose(report);
  return exit_status;
}
