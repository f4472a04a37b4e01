// The inbox: a queue under a lock and an eventfd that says it is not empty.
#include "app/inbox.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vellix_tui {

Inbox::Inbox() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Inbox::~Inbox() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void Inbox::post(InboxMessage message) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    was_empty = messages_.empty();
    messages_.push_back(std::move(message));
  }
  if (was_empty && wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    // A full counter still reads as readable: nothing to do on failure.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  }
}

std::vector<InboxMessage> Inbox::take_all() {
  std::deque<InboxMessage> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(messages_);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

}  // namespace vellix_tui
