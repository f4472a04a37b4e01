// Stream<T>: the consumer side of a TWS subscription (positions, open orders, account
// summary, order updates, P&L, a cancel's responses).
//
//   auto rows = client->positions();            // Result-like: TwsResult<Stream<PositionRow>>
//   while (auto row = rows->next()) use(*row);  // none once ended (end marker) or failed
//   if (rows->failure()) report(rows->failure()->text());
//
// The client's reader thread feeds a stream through its StreamSink. A stream ends cleanly (the
// request's end marker, or cancel()) or fails (a TWS error for the request, the connection
// lost); either way, blocked readers wake at once. Releasing a stream cancels it, which tells
// TWS to stop the subscription when it has such a request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "ibkr/tws/tws_error.hpp"

namespace vellix_core::ibkr::tws {

// What a non-blocking poll found.
template <typename T>
struct Polled {
  struct Nothing {};  // nothing yet; the stream is still open
  struct Ended {};    // ended cleanly; nothing more will come
  std::variant<Nothing, T, Ended, TwsError> result;

  bool nothing() const noexcept { return result.index() == 0; }
  T* item() noexcept { return std::get_if<T>(&result); }
  bool ended() const noexcept { return result.index() == 2; }
  const TwsError* error() const noexcept { return std::get_if<TwsError>(&result); }
};

namespace detail {
template <typename T>
struct StreamCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  bool ended = false;
  std::optional<TwsError> failure;
  // Called once, without the lock held, when the consumer cancels or releases an open stream.
  std::function<void()> on_cancel;
};
}  // namespace detail

// The producer side, held by the client's reader thread (or a test's fake).
template <typename T>
class StreamSink {
 public:
  explicit StreamSink(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}

  // False once the stream has ended, failed or been cancelled: the item is dropped.
  bool push(T item) const {
    {
      std::lock_guard lock(core_->mutex);
      if (core_->ended || core_->failure) return false;
      core_->items.push_back(std::move(item));
    }
    core_->ready.notify_all();
    return true;
  }
  // Ends the stream cleanly; items already queued are still delivered.
  void finish() const {
    {
      std::lock_guard lock(core_->mutex);
      if (core_->failure) return;
      core_->ended = true;
    }
    core_->ready.notify_all();
  }
  // Fails the stream; items already queued are still delivered before the failure shows.
  void fail(TwsError error) const {
    {
      std::lock_guard lock(core_->mutex);
      if (core_->ended || core_->failure) return;
      core_->failure = std::move(error);
    }
    core_->ready.notify_all();
  }
  bool open() const {
    std::lock_guard lock(core_->mutex);
    return !core_->ended && !core_->failure;
  }

 private:
  std::shared_ptr<detail::StreamCore<T>> core_;
};

template <typename T>
class Stream {
 public:
  Stream() = default;
  Stream(Stream&&) noexcept = default;
  Stream& operator=(Stream&& other) noexcept {
    if (this != &other) {
      cancel();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { cancel(); }

  // The next item, waiting as long as needed; none once the stream has ended or failed and
  // every queued item has been taken.
  std::optional<T> next() {
    if (!core_) return std::nullopt;
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->items.empty() || closed(); });
    return take(lock);
  }

  // As next(), but gives up at `deadline`; timed_out() then tells a wait that ran out from
  // an end.
  std::optional<T> next_until(std::chrono::steady_clock::time_point deadline) {
    timed_out_ = false;
    if (!core_) return std::nullopt;
    std::unique_lock lock(core_->mutex);
    if (!core_->ready.wait_until(lock, deadline,
                                 [&] { return !core_->items.empty() || closed(); })) {
      timed_out_ = true;
      return std::nullopt;
    }
    return take(lock);
  }
  bool timed_out() const noexcept { return timed_out_; }

  Polled<T> poll() {
    if (!core_) return {typename Polled<T>::Ended{}};
    std::unique_lock lock(core_->mutex);
    if (!core_->items.empty()) {
      T item = std::move(core_->items.front());
      core_->items.pop_front();
      return {std::move(item)};
    }
    if (core_->failure) return {*core_->failure};
    if (core_->ended) return {typename Polled<T>::Ended{}};
    return {typename Polled<T>::Nothing{}};
  }

  // Why the stream failed, once it has; none while open or after a clean end.
  std::optional<TwsError> failure() const {
    if (!core_) return std::nullopt;
    std::lock_guard lock(core_->mutex);
    return core_->failure;
  }

  // Ends the stream from the consumer's side and tells the producer (once). Queued items are
  // dropped. Safe to call more than once.
  void cancel() {
    if (!core_) return;
    std::function<void()> on_cancel;
    {
      std::lock_guard lock(core_->mutex);
      core_->items.clear();
      if (!core_->ended && !core_->failure) core_->ended = true;
      on_cancel = std::exchange(core_->on_cancel, nullptr);
    }
    core_->ready.notify_all();
    if (on_cancel) on_cancel();
  }

  bool valid() const noexcept { return core_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<Stream<U>, StreamSink<U>> make_stream(std::function<void()> on_cancel);

  explicit Stream(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}

  bool closed() const { return core_->ended || core_->failure.has_value(); }
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (core_->items.empty()) return std::nullopt;
    T item = std::move(core_->items.front());
    core_->items.pop_front();
    return item;
  }

  std::shared_ptr<detail::StreamCore<T>> core_;
  bool timed_out_ = false;
};

// A new open stream and its producer side. `on_cancel` runs (without locks held) when the
// consumer cancels or releases the stream while the subscription is still wanted by TWS: the
// client unregisters the subscription there and sends TWS's cancel request.
template <typename T>
std::pair<Stream<T>, StreamSink<T>> make_stream(std::function<void()> on_cancel = nullptr) {
  auto core = std::make_shared<detail::StreamCore<T>>();
  core->on_cancel = std::move(on_cancel);
  return {Stream<T>(core), StreamSink<T>(core)};
}

}  // namespace vellix_core::ibkr::tws
