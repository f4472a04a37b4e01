// One change out per order; the rest wait, summed.
#include "trading/move_queue.hpp"

namespace vellix_tui {

std::optional<MoveStep> MoveQueue::press(const std::string& key, MoveStep step) {
  auto it = out_.find(key);
  if (it != out_.end()) {
    it->second.waiting += step;
    return std::nullopt;
  }
  if (step.empty()) return std::nullopt;
  out_.emplace(key, Out{});
  return step;
}

std::optional<MoveStep> MoveQueue::send_waiting(const std::string& key) {
  auto it = out_.find(key);
  if (it == out_.end()) return std::nullopt;
  const MoveStep waiting = it->second.waiting;
  if (waiting.empty()) {
    out_.erase(it);
    return std::nullopt;
  }
  it->second = Out{};
  return waiting;
}

std::optional<MoveStep> MoveQueue::changed(const std::string& key) { return send_waiting(key); }

void MoveQueue::replaced(const std::string& key) {
  if (auto it = out_.find(key); it != out_.end()) it->second.replaced = true;
}

std::optional<MoveStep> MoveQueue::arrived(const std::string& key, const std::string& new_key) {
  auto it = out_.find(key);
  if (it == out_.end()) return std::nullopt;
  Out out = it->second;
  out_.erase(it);
  out.replaced = false;
  out_[new_key] = out;
  return send_waiting(new_key);
}

MoveStep MoveQueue::failed(const std::string& key) {
  auto it = out_.find(key);
  if (it == out_.end()) return {};
  const MoveStep dropped = it->second.waiting;
  out_.erase(it);
  return dropped;
}

bool MoveQueue::awaiting_replacement(const std::string& key) const {
  auto it = out_.find(key);
  return it != out_.end() && it->second.replaced;
}

std::vector<std::string> MoveQueue::keys_out() const {
  std::vector<std::string> keys;
  for (const auto& [key, out] : out_) keys.push_back(key);
  return keys;
}

}  // namespace vellix_tui
