// Historical bars: pacing and conversion.
#include "ibkr/history.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace vellix_core::ibkr {

namespace {

constexpr auto kIdenticalGap = std::chrono::seconds(15);
constexpr auto kLongWindow = std::chrono::minutes(10);
constexpr std::size_t kLongLimit = 60;

std::chrono::milliseconds until(HistoryPacing::Clock::time_point then, HistoryPacing::Clock::time_point now) {
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(then - now, HistoryPacing::Clock::duration::zero()));
}

}  // namespace

void HistoryPacing::forget_before(Clock::time_point now) {
  while (!sent_.empty() && now - sent_.front().at >= kLongWindow) sent_.pop_front();
}

std::optional<std::chrono::milliseconds> HistoryPacing::wait_before(const std::string& contract,
                                                                    Clock::time_point now) {
  forget_before(now);
  std::optional<Clock::time_point> free_at;
  const auto later = [&](Clock::time_point t) { free_at = free_at ? std::max(*free_at, t) : t; };
  if (sent_.size() >= kLongLimit) later(sent_[sent_.size() - kLongLimit].at + kLongWindow);
  for (const Sent& s : sent_) {
    if (s.contract == contract && now - s.at < kIdenticalGap) later(s.at + kIdenticalGap);
  }
  if (!free_at || *free_at <= now) return std::nullopt;
  return until(*free_at, now);
}

void HistoryPacing::record(const std::string& contract, Clock::time_point now) {
  forget_before(now);
  sent_.push_back({contract, now});
}

tws::HistoricalQuery today_minute_bars() {
  tws::HistoricalQuery query;
  query.bar_size = "1 min";
  query.duration = "1 D";
  query.what_to_show = "TRADES";
  query.regular_hours = false;
  return query;
}

Result<std::vector<vellix_core::types::Bar>> bars_from_ibkr(const std::vector<tws::HistoricalBar>& bars) {
  std::vector<vellix_core::types::Bar> out;
  out.reserve(bars.size());
  for (const auto& bar : bars) {
    std::int64_t time = 0;
    const char* end = bar.date.data() + bar.date.size();
    const auto [ptr, ec] = std::from_chars(bar.date.data(), end, time);
    if (ec != std::errc{} || ptr != end || bar.date.empty()) {
      return Error::json(fmt::format("TWS sent a bar dated \"{}\", not in Unix seconds", bar.date));
    }
    if (!(bar.low <= bar.open && bar.low <= bar.close && bar.high >= bar.open && bar.high >= bar.close)) {
      return Error::json(fmt::format("TWS sent a bar at {} whose prices are not in order", bar.date));
    }
    vellix_core::types::Bar record{time, bar.open, bar.high, bar.low, bar.close, std::nullopt};
    if (bar.volume >= 0) record.volume = bar.volume;
    out.push_back(record);
  }
  return out;
}

}  // namespace vellix_core::ibkr
