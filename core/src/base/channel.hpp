// An unbounded many-senders / one-receiver FIFO channel between threads.
//
//   auto [tx, rx] = make_channel<BrokerEvent>();
//   std::thread t([tx = std::move(tx)] { if (!tx.send(ev)) return; /* receiver gone */ });
//   BrokerEvent ev; while (rx.recv(ev) == RecvStatus::Ok) { ... }  // Closed once all senders are gone
//
// Senders are copyable (each copy counts as a sender); the receiver is move-only. The channel
// reports Closed to the receiver once every sender is gone and the queue is drained, and a send
// fails once the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace vellix_core {

enum class RecvStatus { Ok, Empty, Timeout, Closed };

namespace detail {
template <typename T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  Sender(const Sender& other) : Sender(other.core_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value; false when the receiver is gone (the value is dropped).
  [[nodiscard]] bool send(T value) const {
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->ready.notify_one();
    return true;
  }

  bool receiver_alive() const {
    std::lock_guard lock(core_->mutex);
    return core_->receiver_alive;
  }

 private:
  void release() noexcept {
    if (!core_) return;
    bool last = false;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->ready.notify_all();
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // Waits for the next value: Ok (stored in `out`) or Closed.
  RecvStatus recv(T& out) {
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
    return take(out);
  }

  // Never waits: Ok, Empty or Closed.
  RecvStatus try_recv(T& out) {
    std::lock_guard lock(core_->mutex);
    if (core_->queue.empty() && core_->senders != 0) return RecvStatus::Empty;
    return take(out);
  }

  // Waits until `deadline` at most: Ok, Timeout or Closed.
  template <typename Clock, typename Duration>
  RecvStatus recv_until(const std::chrono::time_point<Clock, Duration>& deadline, T& out) {
    std::unique_lock lock(core_->mutex);
    if (!core_->ready.wait_until(lock, deadline,
                                 [&] { return !core_->queue.empty() || core_->senders == 0; })) {
      return RecvStatus::Timeout;
    }
    return take(out);
  }

  template <typename Rep, typename Period>
  RecvStatus recv_for(const std::chrono::duration<Rep, Period>& timeout, T& out) {
    return recv_until(std::chrono::steady_clock::now() + timeout, out);
  }

 private:
  // Caller holds the lock and has seen a value or no senders.
  RecvStatus take(T& out) {
    if (core_->queue.empty()) return RecvStatus::Closed;
    out = std::move(core_->queue.front());
    core_->queue.pop_front();
    return RecvStatus::Ok;
  }

  void release() noexcept {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->queue);  // destroyed outside the lock
    }
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  Receiver<T> rx(core);
  Sender<T> tx(std::move(core));
  return {std::move(tx), std::move(rx)};
}

}  // namespace vellix_core
