#include "ibkr/client_id_offset.hpp"

#include <map>
#include <mutex>

namespace vellix_core::ibkr {
namespace {

// The offsets taken by this process's connections.
class Offsets {
 public:
  std::int32_t reserve() {
    std::lock_guard lock(mutex_);
    std::int32_t offset = 0;
    for (auto it = taken_.begin(); it != taken_.end() && it->first == offset; ++it, ++offset) {
      if (!in_use(it->second)) break;
    }
    taken_.insert_or_assign(offset, Taker{});
    return offset;
  }
  void hold(std::int32_t offset, const std::shared_ptr<tws::TwsApi>& client) {
    std::lock_guard lock(mutex_);
    taken_.insert_or_assign(offset, Taker{false, client});
  }
  void release(std::int32_t offset) {
    std::lock_guard lock(mutex_);
    taken_.erase(offset);
  }

 private:
  struct Taker {
    bool opening = true;
    std::weak_ptr<tws::TwsApi> client;
  };
  // A connection that ended, or that nobody holds any more, frees its offset. Checked
  // when the next connect looks, so nothing has to tell this table that it ended.
  static bool in_use(const Taker& taker) {
    if (taker.opening) return true;
    const auto client = taker.client.lock();
    return client && client->connected();
  }

  std::mutex mutex_;
  std::map<std::int32_t, Taker> taken_;
};

Offsets& offsets() {
  static Offsets table;
  return table;
}

}  // namespace

ClientIdOffset::ClientIdOffset() : value_(offsets().reserve()) {}

ClientIdOffset::~ClientIdOffset() {
  if (!held_) offsets().release(value_);
}

void ClientIdOffset::hold(const std::shared_ptr<tws::TwsApi>& client) {
  offsets().hold(value_, client);
  held_ = true;
}

}  // namespace vellix_core::ibkr
