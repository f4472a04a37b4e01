// The daily loss lock seen from the event thread; the flatten on a thread of its own.
#include "app/loss_watch.hpp"

#include <string>
#include <utility>

#include "risk/loss_flatten.hpp"
#include "risk/risk_book.hpp"
#include "risk/risk_guard.hpp"

namespace vellix_tui {

namespace risk = vellix_core::risk;

LossWatch::LossWatch(std::shared_ptr<Inbox> inbox, std::uint64_t session,
                     std::shared_ptr<vellix_core::broker::BrokerHandle> handle,
                     FeedSource risk_feed, bool flatten, Runner run)
    : inbox_(std::move(inbox)),
      session_(session),
      handle_(std::move(handle)),
      feed_(std::move(risk_feed)),
      flatten_(flatten),
      run_(std::move(run)) {}

void LossWatch::look(std::int64_t now_unix) {
  const auto feed = feed_ ? feed_() : nullptr;
  for (auto& line : risk::take_risk_notices(feed)) inbox_->post(LogNote{LogLevel::warning, std::move(line)});
  auto book = std::dynamic_pointer_cast<risk::RiskBook>(feed);
  if (!book || !book->tracker()) return;
  std::optional<risk::LossLock> lock = book->tracker()->lock(now_unix);
  if (looked_ && lock == posted_) return;
  looked_ = true;
  posted_ = lock;
  inbox_->post(LossLockNews{session_, std::move(lock)});
  if (posted_ && flatten_) start_flatten(feed, now_unix);
}

void LossWatch::start_flatten(const std::shared_ptr<vellix_core::broker::EventSink>& feed,
                              std::int64_t now_unix) {
  if (flatten_started_ || !handle_) return;
  auto lock = risk::daily_loss_lock_of(feed);
  if (!lock) return;
  flatten_started_ = true;
  // Blocking while the broker answers: the events must keep moving meanwhile, and the
  // cancels and closes are confirmed by those very events.
  run_([inbox = inbox_, handle = handle_, lock = std::move(lock), now_unix] {
    bool announced = false;
    const auto report = risk::flatten_on_daily_loss(*handle, *lock, now_unix, [&](const std::string& line) {
      // Before the first cancel goes out, so no hotkey of this screen races the flatten.
      if (!announced) inbox->post(FlattenNews{true});
      announced = true;
      inbox->post(LogNote{LogLevel::warning, line});
    });
    if (announced) inbox->post(FlattenNews{false});
  });
}

}  // namespace vellix_tui
