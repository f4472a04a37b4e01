// Runs the current test again in a new process of this binary, alone, and reports its outcome.
//
// Credential-store tests need a process of their own: GLib keeps one session bus connection
// per process, and tests running in parallel must not share the entries "vellix"/"username"
// and "vellix"/"password". With Keyring::private_one the new process runs under
// scripts/with-keyring.sh, so it gets its own D-Bus session and unlocked keyring and never
// touches the keyring of the person running the tests.
//
//   TEST(Keyring, Something) {
//     if (rerun_in_fresh_process(Keyring::private_one)) return;
//     ... the body, which now runs in the new process ...
//   }
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace vellix_test {

enum class Keyring { private_one, none };

inline constexpr const char* kFreshProcessVariable = "VELLIX_TEST_FRESH_PROCESS";

// True in the parent, which has then run the test elsewhere and checked it passed; false in
// the new process, which goes on with the test body.
inline bool rerun_in_fresh_process(Keyring keyring) {
  if (std::getenv(kFreshProcessVariable) != nullptr) return false;

  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string script = std::string(VELLIX_SOURCE_DIR) + "/scripts/with-keyring.sh";

  std::vector<std::string> args;
  if (keyring == Keyring::private_one) args = {"/bin/bash", script};
  args.push_back(self);
  args.push_back(filter);

  char log_name[] = "/tmp/vellix-fresh-process.XXXXXX";
  const int log_fd = ::mkstemp(log_name);
  if (log_fd < 0) {
    ADD_FAILURE() << "cannot create the log of the new process";
    return true;
  }
  SpawnOptions options;
  options.env = {{kFreshProcessVariable, "1"}};
  options.in = Stream::inherit();
  options.out = Stream::descriptor(log_fd);
  options.err = Stream::descriptor(log_fd);
  Process run = Process::spawn(args, options);
  ::close(log_fd);
  if (!run.started()) {
    ::unlink(log_name);
    ADD_FAILURE() << "cannot start " << args.front() << ": " << run.error();
    return true;
  }

  std::optional<Exit> exit = run.wait(std::chrono::seconds(90));
  if (!exit) {
    exit = run.kill();
    ADD_FAILURE() << "the test did not end within 90 seconds in its own process";
  }
  std::ifstream log(log_name);
  std::stringstream output;
  output << log.rdbuf();
  ::unlink(log_name);

  const bool exited_cleanly = exit->clean();
  // A filter that matched nothing also exits 0: make sure the one test really ran.
  const bool ran = output.str().find("[  PASSED  ] 1 test") != std::string::npos;
  EXPECT_TRUE(exited_cleanly && ran) << "in its own process the test said:\n" << output.str();
  return true;
}

}  // namespace vellix_test
