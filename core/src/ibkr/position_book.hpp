// PositionBook: every account's positions as the positions subscription tells them, and what a
// consumer of the current account must be sent after each item.
//
//   PositionBook book;
//   if (auto changed = book.apply(update, "DU111")) send(Positions{"DU111", *changed});
//
// An answer to a positions request (this subscription's own or a later snapshot's) replaces
// the whole book at its end, so a position TWS no longer lists goes; a change TWS pushes
// between answers applies at once. No locks: one thread owns a book.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ibkr/tws/records.hpp"

namespace vellix_core::ibkr {

class PositionBook {
 public:
  // The non-zero positions of `current_account`, in contract-id order, when this update
  // changed them, completed the first list, or the current account is not the one last sent.
  [[nodiscard]] std::optional<std::vector<tws::PositionRow>> apply(const tws::PositionUpdate& update,
                                                                   const std::string& current_account);
  // The same without an update: the positions of `current_account` once the account is not
  // the one last sent (a switch), so that what follows them need not wait for TWS.
  [[nodiscard]] std::optional<std::vector<tws::PositionRow>> follow(const std::string& current_account);

 private:
  using Rows = std::map<std::pair<std::string, std::int32_t>, tws::PositionRow>;

  [[nodiscard]] std::vector<tws::PositionRow> held_by(const std::string& account) const;
  [[nodiscard]] std::optional<std::vector<tws::PositionRow>> send_if_changed(const std::string& account, bool always);

  Rows rows_;
  Rows listing_;  // the answer being read
  bool listed_ = false;
  std::optional<std::string> sent_account_;
  std::vector<tws::PositionRow> sent_;
};

}  // namespace vellix_core::ibkr
