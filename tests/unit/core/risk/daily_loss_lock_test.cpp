// The daily loss lock over its state file: locking at the limit, a restart, the new day,
// damaged files, an unwritable folder, and two programs on one account.
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/test_files.hpp"
#include "risk/daily_loss_lock.hpp"

namespace vellix_core::risk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vellix_test::read_file;

// 2026-12-31 10:00 New York; its day ends 2027-01-01 05:00 UTC.
constexpr std::int64_t kMorning = 1798729200;
constexpr std::int64_t kDayEnd = 1798779600;
constexpr std::int64_t kNextMorning = kMorning + 24 * 3600;
constexpr const char* kUntil = "2027-01-01 00:00 New York time";
constexpr const char* kReason = "the day's loss 1,012.50 has reached max_daily_loss 1,000.00";

config::RiskConfig limits() {
  config::RiskConfig risk;
  risk.max_daily_loss = 1000.0;
  risk.warn_daily_loss = 800.0;
  return risk;
}

std::string locked_line(std::int64_t until, const std::string& reason = kReason) {
  return fmt::format("locked\t{}\t{}\t{}\n", until, kUntil, reason);
}

class DailyLossLockTest : public ::testing::Test {
 protected:
  vellix_test::TempDir dir{"vellix-lock"};
  std::filesystem::path path = dir.path() / "vellix" / "daily-loss-dxtrade-9120001.state";

  DailyLossLock open(std::int64_t now = kMorning) { return DailyLossLock(limits(), StateFile(path), now); }

  void write(const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
};

TEST_F(DailyLossLockTest, LocksAtTheLimitAndKeepsTheLockInAPrivateFile) {
  DailyLossLock lock = open();
  EXPECT_FALSE(lock.day_pnl());
  lock.observe_day_pnl(-999.99, kMorning);
  EXPECT_FALSE(lock.lock(kMorning));
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing to keep before the lock";
  lock.observe_day_pnl(-1012.5, kMorning + 60);

  EXPECT_EQ(lock.lock(kMorning + 60), (LossLock{kReason, kUntil, kDayEnd}));
  EXPECT_EQ(lock.day_pnl(), -1012.5);
  EXPECT_THAT(lock.take_notices(),
              ElementsAre("Warning: the day's loss 999.99 has passed warn_daily_loss 800.00",
                          std::string("Locked: ") + kReason +
                              "; only orders that reduce a position are accepted until " + kUntil));
  EXPECT_TRUE(lock.take_notices().empty());
  EXPECT_EQ(read_file(path), "vellix daily loss state 1\n" + locked_line(kDayEnd));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("daily-loss-dxtrade-9120001.state", "daily-loss-dxtrade-9120001.state.lock"));

  // A loss that goes on growing neither warns nor locks again; a recovery does not unlock.
  lock.observe_day_pnl(-1500.0, kMorning + 120);
  lock.observe_day_pnl(200.0, kMorning + 180);
  EXPECT_TRUE(lock.take_notices().empty());
  EXPECT_EQ(lock.lock(kMorning + 180)->reason, kReason);
}

TEST_F(DailyLossLockTest, ARestartIsLockedUntilTheNewYorkDayEndsAndNeverAfter) {
  open().observe_day_pnl(-1012.5, kMorning);

  DailyLossLock restarted = open(kMorning + 3600);
  EXPECT_EQ(restarted.lock(kMorning + 3600), (LossLock{kReason, kUntil, kDayEnd}));
  EXPECT_TRUE(restarted.take_notices().empty());
  EXPECT_EQ(restarted.lock(kDayEnd - 1)->until_unix, kDayEnd);
  EXPECT_FALSE(restarted.lock(kDayEnd)) << "the running program unlocks at midnight";

  DailyLossLock next_day = open(kNextMorning);
  EXPECT_FALSE(next_day.lock(kNextMorning));
  EXPECT_TRUE(next_day.take_notices().empty()) << "yesterday's record is no damage";
  // The new day's lock replaces yesterday's record.
  next_day.observe_day_pnl(-2000.0, kNextMorning);
  EXPECT_EQ(next_day.lock(kNextMorning)->until, "2027-01-02 00:00 New York time");
  EXPECT_EQ(read_file(path),
            fmt::format("vellix daily loss state 1\nlocked\t{}\t2027-01-02 00:00 New York "
                        "time\tthe day's loss 2,000.00 has reached max_daily_loss 1,000.00\n",
                        kDayEnd + 24 * 3600));
}

struct DamagedCase {
  const char* name;
  std::string text;
  bool locked;
  const char* said;  // in the notice; empty: no notice
};

TEST_F(DailyLossLockTest, ADamagedFileIsSaidAndLocksOnlyByItsLastReadableRecordOfToday) {
  const std::string header = "vellix daily loss state 1\n";
  const std::string flatten = fmt::format("flatten started\t{}\t{}\n", kDayEnd, kMorning);
  const std::string locked = locked_line(kDayEnd);
  const DamagedCase cases[] = {
      {"whole and locked", header + locked + flatten, true, ""},
      {"a record of an earlier day", header + locked_line(kDayEnd - 24 * 3600), false, ""},
      {"a lock that would outlast today", header + locked_line(kDayEnd + 24 * 3600), false, ""},
      {"a lock that ends before today does", header + locked_line(kDayEnd - 3600), false, ""},
      {"empty", "", false, "is truncated; no readable record of it locks today"},
      {"cut inside the header", "vellix daily lo", false, "is truncated"},
      {"cut inside the lock record", header + locked.substr(0, 30), false, "is truncated"},
      {"cut after the lock record", header + locked + flatten.substr(0, 10), true,
       "is truncated; the account stays locked until 2027-01-01 00:00 New York time"},
      {"a record that cannot be read after the lock", header + locked + "locked\tsoon\n", true,
       "has a damaged record on line 3"},
      {"a damaged record before the lock", header + "unlocked\n" + locked, false,
       "has a damaged record on line 2"},
      {"another version", "vellix daily loss state 2\n" + locked, false,
       "is from another version (2)"},
      {"not ours", "{\"locked\": true}\n", false, "is not a daily loss state file"},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    DailyLossLock lock = open();
    EXPECT_EQ(lock.lock(kMorning).has_value(), c.locked);
    const std::vector<std::string> notices = lock.take_notices();
    if (std::string_view(c.said).empty()) {
      EXPECT_TRUE(notices.empty());
    } else {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_THAT(notices[0], HasSubstr("The daily loss state file " + path.string() + " "));
      EXPECT_THAT(notices[0], HasSubstr(c.said));
    }
    // Locking afterwards writes a whole file again.
    lock.observe_day_pnl(-1012.5, kMorning);
    EXPECT_EQ(read_file(path).substr(0, header.size()), header);
    EXPECT_TRUE(lock.lock(kMorning));
    std::filesystem::remove(path);
  }
}

TEST_F(DailyLossLockTest, AFileThatCannotBeReadOrWasLostIsSaid) {
  // A folder where the file should be: open works, reading fails, even for root.
  std::filesystem::create_directories(path);
  {
    DailyLossLock lock = open();
    EXPECT_FALSE(lock.lock(kMorning));
    EXPECT_THAT(lock.take_notices(), ElementsAre(HasSubstr("cannot be read (Is a directory)")));
  }
  std::filesystem::remove(path);

  open().observe_day_pnl(-1012.5, kMorning);
  std::filesystem::remove(path);
  DailyLossLock lock = open();
  EXPECT_FALSE(lock.lock(kMorning));
  EXPECT_THAT(lock.take_notices(), ElementsAre(HasSubstr("is missing (it was written before)")));
}

TEST_F(DailyLossLockTest, AnUnwritableFolderKeepsTheLockInMemoryAndSaysSo) {
  // A file where the folder should be: no user, root included, can make the folder.
  std::ofstream(dir.path() / "blocker") << "x";
  path = dir.path() / "blocker" / "vellix" / "daily-loss-dxtrade-9120001.state";
  DailyLossLock lock = open();
  lock.observe_day_pnl(-1012.5, kMorning);
  EXPECT_EQ(lock.lock(kMorning), (LossLock{kReason, kUntil, kDayEnd}));
  const std::vector<std::string> notices = lock.take_notices();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_THAT(notices[0], HasSubstr("cannot be read (Not a directory)"));
  EXPECT_THAT(notices[3], HasSubstr("The daily loss lock could not be kept in its state file (cannot "
                                    "create the folder"));
  EXPECT_THAT(notices[3], HasSubstr("it holds in this program only, until 2027-01-01 00:00 New York time"));
  EXPECT_FALSE(lock.claim_flatten(kMorning)) << "nobody could tell the other programs";
}

TEST_F(DailyLossLockTest, TwoProgramsOnOneAccountShareTheLockAndOneFlatten) {
  DailyLossLock screen = open();
  DailyLossLock command = open();
  EXPECT_FALSE(command.lock(kMorning));
  screen.observe_day_pnl(-1012.5, kMorning + 10);
  // The second sees the first's lock without a day P&L of its own.
  EXPECT_EQ(command.lock(kMorning + 20), (LossLock{kReason, kUntil, kDayEnd}));
  EXPECT_FALSE(command.day_pnl());
  // Its own loss afterwards keeps the first's record as it is.
  command.observe_day_pnl(-1100.0, kMorning + 30);
  EXPECT_EQ(read_file(path), "vellix daily loss state 1\n" + locked_line(kDayEnd));

  auto first = command.claim_flatten(kMorning + 40);
  auto second = screen.claim_flatten(kMorning + 41);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  EXPECT_FALSE(*command.claim_flatten(kMorning + 42)) << "once a day";
  EXPECT_EQ(read_file(path), fmt::format("vellix daily loss state 1\n{}flatten started\t{}\t{}\n",
                                         locked_line(kDayEnd), kDayEnd, kMorning + 40));
  // A restart on the same day does not flatten again.
  EXPECT_FALSE(*open(kMorning + 50).claim_flatten(kMorning + 50));
}

TEST(StateFilePath, FollowsXdgStateHomeAndKeepsTheAccountIdToOneName) {
  const char* saved_state = std::getenv("XDG_STATE_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string state = saved_state ? saved_state : "";
  const std::string home = saved_home ? saved_home : "";
  ::setenv("HOME", "/home/trader", 1);
  ::setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(*state_file_path("ibkr", "DU111"), "/var/state/vellix/daily-loss-ibkr-DU111.state");
  EXPECT_EQ(*state_file_path("dxtrade", "../a b/"), "/var/state/vellix/daily-loss-dxtrade-..%2Fa%20b%2F.state");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(*state_file_path("ibkr", "DU111"), "/home/trader/.local/state/vellix/daily-loss-ibkr-DU111.state");
  ::setenv("HOME", "", 1);
  EXPECT_FALSE(state_file_path("ibkr", "DU111"));
  ::setenv("HOME", "/home/trader", 1);
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(*state_file_path("ibkr", "DU111"), "/home/trader/.local/state/vellix/daily-loss-ibkr-DU111.state");
  saved_state ? ::setenv("XDG_STATE_HOME", state.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  saved_home ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace vellix_core::risk
