// What the order check needs of the day's loss: the account's day P&L as the broker reports
// it, and the lock that a loss at max_daily_loss sets until the next New York day begins.
// The daily loss lock (kept in a state file so that it outlives the program) implements it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellix_core::risk {

struct LossLock {
  // Why, with the figures: "the day's loss 1,012.50 has reached max_daily_loss 1,000.00".
  std::string reason;
  // When it ends, for people: "2027-01-01 00:00 New York time".
  std::string until;
  // The same instant, seconds since the Unix epoch.
  std::int64_t until_unix = 0;

  friend bool operator==(const LossLock&, const LossLock&) = default;
};

class DayLossTracker {
 public:
  virtual ~DayLossTracker() = default;

  // The account's P&L of the day (realized and unrealized; a loss is negative), as it arrives.
  virtual void observe_day_pnl(double day_pnl, std::int64_t now_unix) = 0;
  // The last day P&L observed today, if any.
  [[nodiscard]] virtual std::optional<double> day_pnl() const = 0;
  // The lock in force at `now_unix`, if any.
  [[nodiscard]] virtual std::optional<LossLock> lock(std::int64_t now_unix) const = 0;
};

}  // namespace vellix_core::risk
