// DailyLossLock: the day loss tracker that keeps its lock in the account's state file, so
// that a restart, and every other program on the same account, sees it until the next New
// York day begins.
//
//   auto lock = DailyLossLock::open(config.risk, "dxtrade", account_id, risk::now_unix());
//   lock->observe_day_pnl(-1012.5, risk::now_unix());   // locks at max_daily_loss 1,000
//   for (auto& line : lock->take_notices()) print(line);
//
// A lock is only ever added, never lifted, within its day: a damaged or missing file cannot
// unlock what this program saw locked. What a trader must know (a damaged or unwritable file,
// the warning, the lock itself) is queued as notices that the front ends print.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"
#include "risk/day_loss.hpp"
#include "risk/new_york_day.hpp"
#include "risk/state_file.hpp"

namespace vellix_core::risk {

class DailyLossLock final : public DayLossTracker {
 public:
  // Reads `file` now: a lock of the New York day of `now_unix` that it holds is in force.
  DailyLossLock(config::RiskConfig limits, StateFile file, std::int64_t now_unix);

  // The lock of the state file of the broker ("dxtrade", "ibkr") and account; Error::io when
  // no state folder can be named.
  [[nodiscard]] static Result<std::unique_ptr<DailyLossLock>> open(const config::RiskConfig& limits,
                                                                   std::string_view broker,
                                                                   std::string_view account_id,
                                                                   std::int64_t now_unix);

  void observe_day_pnl(double day_pnl, std::int64_t now_unix) override;
  [[nodiscard]] std::optional<double> day_pnl() const override;
  // Re-reads the state file first when it changed, so another program's lock is seen.
  [[nodiscard]] std::optional<LossLock> lock(std::int64_t now_unix) const override;

  // The lines for the trader queued since the last call, oldest first.
  [[nodiscard]] std::vector<std::string> take_notices();

  // Decides who flattens: under the state file's exclusive lock, writes "flatten started" for
  // the lock in force unless the file already has it for that day. True only for the one
  // program that wrote it, and only once a day; false without a lock. Error::io when the file
  // cannot be written (then nobody can tell the other programs, and this one must not flatten).
  [[nodiscard]] Result<bool> claim_flatten(std::int64_t now_unix);

  const config::RiskConfig& limits() const noexcept { return limits_; }
  const StateFile& file() const noexcept { return file_; }

 private:
  NewYorkDayEnd day_end(std::int64_t now_unix) const;
  void refresh(std::int64_t now_unix) const;
  void save_lock(const LossLock& lock);
  void notice(std::string line) const;

  config::RiskConfig limits_;
  StateFile file_;

  mutable std::mutex mutex_;
  mutable std::optional<LossLock> lock_;
  mutable std::optional<FileStamp> seen_;
  mutable std::vector<std::string> notices_;
  mutable bool zone_notice_given_ = false;
  std::optional<double> day_pnl_;
  // The end of the day whose warning was given, and whose flatten this program settled.
  std::int64_t warned_until_ = 0;
  std::int64_t flatten_settled_until_ = 0;
};

}  // namespace vellix_core::risk
