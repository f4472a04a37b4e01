// Coalescing the move keys: at most one change per working order is with the broker, and the
// presses made meanwhile wait, summed, to go out as the next change. Pure: no clock, no broker.
//
//   MoveQueue q;
//   if (auto send = q.press("12", MoveStep{.ticks = 1})) send_change("12", *send);
//   // ... the broker took it:
//   if (auto next = q.changed("12")) send_change("12", *next);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellix_tui {

// What the presses of a move key add up to: price ticks and quantity increments, signed.
struct MoveStep {
  long ticks = 0;
  long increments = 0;

  [[nodiscard]] bool empty() const { return ticks == 0 && increments == 0; }
  MoveStep& operator+=(const MoveStep& other) {
    ticks += other.ticks;
    increments += other.increments;
    return *this;
  }
  friend bool operator==(const MoveStep&, const MoveStep&) = default;
};

class MoveQueue {
 public:
  // A press on order `key`: what to send now, or nothing while a change of it is out (the
  // press then waits, added to those before it).
  std::optional<MoveStep> press(const std::string& key, MoveStep step);

  // The broker took the change and the order keeps its id: the presses waiting since, to
  // send now as one change; nothing when none wait or they cancel out.
  std::optional<MoveStep> changed(const std::string& key);
  // The order was replaced under a new id (DXtrade's cancel then place): the presses keep
  // waiting until the new order is seen, so the next change goes to it.
  void replaced(const std::string& key);
  // The replacement of `key` is seen as `new_key`: the waiting presses move to it and are
  // returned to send now, like changed().
  std::optional<MoveStep> arrived(const std::string& key, const std::string& new_key);
  // The change failed or left nothing to change: what was waiting is dropped and returned.
  MoveStep failed(const std::string& key);

  [[nodiscard]] bool in_flight(const std::string& key) const { return out_.count(key) != 0; }
  // Orders replaced and not yet seen again.
  [[nodiscard]] bool awaiting_replacement(const std::string& key) const;
  [[nodiscard]] std::vector<std::string> keys_out() const;

 private:
  struct Out {
    MoveStep waiting;
    bool replaced = false;
  };
  std::optional<MoveStep> send_waiting(const std::string& key);

  std::map<std::string, Out> out_;
};

}  // namespace vellix_tui
