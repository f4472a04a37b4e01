// The stop at the end of standard input: it comes when the writer closes, not before, and a
// watch that is ended first calls nothing. Standard input is a pipe of the test's own while
// each case runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/common/stdin_stop.hpp"

namespace sim_common {
namespace {

using namespace std::chrono_literals;

// Puts the reading end of a fresh pipe on descriptor 0 for the fixture's life.
class StdinPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ::dup(STDIN_FILENO);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(fds[0]);
    writer_ = fds[1];
  }
  void TearDown() override {
    close_writer();
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  void close_writer() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

  static bool wait_for(const std::atomic<int>& calls, int expected) {
    for (int i = 0; i < 200 && calls.load() != expected; ++i) std::this_thread::sleep_for(10ms);
    return calls.load() == expected;
  }

  int saved_ = -1;
  int writer_ = -1;
};

TEST_F(StdinPipe, InputIsReadAwayAndTheEndStopsOnce) {
  std::atomic<int> calls{0};
  StdinStop watch([&] { ++calls; });
  ASSERT_EQ(::write(writer_, "hello\n", 6), 6);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.load(), 0) << "input that arrives is no end";
  close_writer();
  EXPECT_TRUE(wait_for(calls, 1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(StdinPipe, EndingTheWatchFirstNeitherWaitsNorStops) {
  std::atomic<int> calls{0};
  const auto started = std::chrono::steady_clock::now();
  { StdinStop watch([&] { ++calls; }); }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  close_writer();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace sim_common
