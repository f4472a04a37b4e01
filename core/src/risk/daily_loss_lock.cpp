#include "risk/daily_loss_lock.hpp"

#include <cmath>
#include <utility>

#include <date/date.h>
#include <fmt/format.h>

#include "risk/money_text.hpp"

namespace vellix_core::risk {

namespace {

constexpr std::int64_t kDay = 24 * 3600;
// New York's standard offset, for when the zone data cannot be read: its midnight is then
// taken an hour late in summer rather than never.
constexpr std::int64_t kNewYorkStandardOffset = 5 * 3600;

std::int64_t floor_div(std::int64_t value, std::int64_t by) {
  return value / by - (value % by != 0 && value < 0 ? 1 : 0);
}

NewYorkDayEnd standard_time_day_end(std::int64_t now_unix) {
  const std::int64_t local_days = floor_div(now_unix - kNewYorkStandardOffset, kDay) + 1;
  const date::year_month_day day{date::sys_days(date::days(local_days))};
  return NewYorkDayEnd{local_days * kDay + kNewYorkStandardOffset,
                       fmt::format("{:04}-{:02}-{:02} 00:00 New York time", static_cast<int>(day.year()),
                                   static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()))};
}

// The records of the day that ends at `until_unix`; those of other days mean nothing now.
void keep_day(std::vector<StateRecord>& records, std::int64_t until_unix) {
  std::erase_if(records, [&](const StateRecord& r) { return r.lock.until_unix != until_unix; });
}

const StateRecord* find_record(const std::vector<StateRecord>& records, StateRecord::Kind kind,
                               std::int64_t until_unix) {
  const StateRecord* found = nullptr;
  for (const StateRecord& record : records) {
    if (record.kind == kind && record.lock.until_unix == until_unix) found = &record;
  }
  return found;
}

}  // namespace

DailyLossLock::DailyLossLock(config::RiskConfig limits, StateFile file, std::int64_t now_unix)
    : limits_(std::move(limits)), file_(std::move(file)) {
  const std::lock_guard guard(mutex_);
  refresh(now_unix);
}

Result<std::unique_ptr<DailyLossLock>> DailyLossLock::open(const config::RiskConfig& limits,
                                                           std::string_view broker,
                                                           std::string_view account_id,
                                                           std::int64_t now_unix) {
  auto path = state_file_path(broker, account_id);
  if (!path) return std::move(path).error();
  return std::make_unique<DailyLossLock>(limits, StateFile(std::move(*path)), now_unix);
}

void DailyLossLock::notice(std::string line) const { notices_.push_back(std::move(line)); }

NewYorkDayEnd DailyLossLock::day_end(std::int64_t now_unix) const {
  auto end = new_york_day_end(now_unix);
  if (end) return std::move(*end);
  if (!zone_notice_given_) {
    zone_notice_given_ = true;
    notice(fmt::format("The daily loss lock {}; New York's midnight is taken as 05:00 UTC",
                       end.error().text()));
  }
  return standard_time_day_end(now_unix);
}

void DailyLossLock::refresh(std::int64_t now_unix) const {
  const FileStamp stamp = file_.stamp();
  if (seen_ && *seen_ == stamp) return;
  seen_ = stamp;
  const StateRead read = file_.read();
  const NewYorkDayEnd end = day_end(now_unix);
  const bool already = lock_ && lock_->until_unix == end.unix;
  if (!already) {
    if (const StateRecord* record = find_record(read.records, StateRecord::Kind::locked, end.unix)) {
      lock_ = record->lock;
    }
  }
  if (!read.damage) return;
  const bool locked = lock_ && lock_->until_unix == end.unix;
  notice(fmt::format("The daily loss state file {} {}; {}", file_.path().string(), *read.damage,
                     locked ? fmt::format("the account stays locked until {}", lock_->until)
                            : std::string("no readable record of it locks today, so the account "
                                          "is not locked")));
}

void DailyLossLock::observe_day_pnl(double day_pnl, std::int64_t now_unix) {
  const std::lock_guard guard(mutex_);
  if (!std::isfinite(day_pnl)) return;
  refresh(now_unix);
  day_pnl_ = day_pnl;
  const double loss = -day_pnl;
  const NewYorkDayEnd end = day_end(now_unix);
  if (limits_.warn_daily_loss && loss >= *limits_.warn_daily_loss && warned_until_ != end.unix) {
    warned_until_ = end.unix;
    notice(fmt::format("Warning: the day's loss {} has passed warn_daily_loss {}", money_text(loss),
                       money_text(*limits_.warn_daily_loss)));
  }
  if (!limits_.max_daily_loss || loss < *limits_.max_daily_loss) return;
  if (lock_ && lock_->until_unix == end.unix) return;
  LossLock lock;
  lock.reason = fmt::format("the day's loss {} has reached max_daily_loss {}", money_text(loss),
                            money_text(*limits_.max_daily_loss));
  lock.until = end.text;
  lock.until_unix = end.unix;
  lock_ = lock;
  notice(fmt::format("Locked: {}; only orders that reduce a position are accepted until {}",
                     lock.reason, lock.until));
  save_lock(lock);
}

void DailyLossLock::save_lock(const LossLock& lock) {
  auto saved = file_.update([&](const StateRead&, std::vector<StateRecord>& records) {
    keep_day(records, lock.until_unix);
    // Another program locked the day first: its record already says what this one would.
    if (find_record(records, StateRecord::Kind::locked, lock.until_unix) != nullptr) return false;
    records.push_back(StateRecord{StateRecord::Kind::locked, lock, 0});
    return true;
  });
  if (!saved) {
    notice(fmt::format("The daily loss lock could not be kept in its state file ({}); it holds in "
                       "this program only, until {}",
                       saved.error().text(), lock.until));
    return;
  }
  // Our own write is no news to re-read.
  seen_ = file_.stamp();
}

std::optional<double> DailyLossLock::day_pnl() const {
  const std::lock_guard guard(mutex_);
  return day_pnl_;
}

std::optional<LossLock> DailyLossLock::lock(std::int64_t now_unix) const {
  const std::lock_guard guard(mutex_);
  refresh(now_unix);
  if (lock_ && now_unix < lock_->until_unix) return lock_;
  return std::nullopt;
}

std::vector<std::string> DailyLossLock::take_notices() {
  const std::lock_guard guard(mutex_);
  return std::exchange(notices_, {});
}

Result<bool> DailyLossLock::claim_flatten(std::int64_t now_unix) {
  const std::lock_guard guard(mutex_);
  refresh(now_unix);
  if (!lock_ || now_unix >= lock_->until_unix) return false;
  const LossLock lock = *lock_;
  if (flatten_settled_until_ == lock.until_unix) return false;
  bool claimed = false;
  auto written = file_.update([&](const StateRead&, std::vector<StateRecord>& records) {
    keep_day(records, lock.until_unix);
    if (find_record(records, StateRecord::Kind::flatten_started, lock.until_unix) != nullptr) {
      return false;
    }
    if (find_record(records, StateRecord::Kind::locked, lock.until_unix) == nullptr) {
      records.push_back(StateRecord{StateRecord::Kind::locked, lock, 0});
    }
    records.push_back(StateRecord{StateRecord::Kind::flatten_started, LossLock{{}, {}, lock.until_unix}, now_unix});
    claimed = true;
    return true;
  });
  if (!written) return std::move(written).error();
  seen_ = file_.stamp();
  flatten_settled_until_ = lock.until_unix;
  return claimed;
}

}  // namespace vellix_core::risk
