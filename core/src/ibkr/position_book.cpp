#include "ibkr/position_book.hpp"

#include <algorithm>

namespace vellix_core::ibkr {

namespace {

bool same_rows(const std::vector<tws::PositionRow>& a, const std::vector<tws::PositionRow>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.contract.con_id == y.contract.con_id && x.position == y.position && x.avg_cost == y.avg_cost;
  });
}

}  // namespace

std::vector<tws::PositionRow> PositionBook::held_by(const std::string& account) const {
  std::vector<tws::PositionRow> held;
  for (const auto& [key, row] : rows_) {
    if (key.first == account && row.position != 0) held.push_back(row);
  }
  return held;
}

std::optional<std::vector<tws::PositionRow>> PositionBook::apply(const tws::PositionUpdate& update,
                                                                 const std::string& current_account) {
  using Kind = tws::PositionUpdate::Kind;
  const auto key = [](const tws::PositionRow& row) { return std::make_pair(row.account, row.contract.con_id); };
  bool first_list = false;
  switch (update.kind) {
    case Kind::listed:
      listing_.insert_or_assign(key(update.row), update.row);
      return std::nullopt;
    case Kind::list_end:
      rows_ = std::exchange(listing_, {});
      first_list = !listed_;
      listed_ = true;
      break;
    case Kind::changed:
      rows_.insert_or_assign(key(update.row), update.row);
      break;
  }
  return send_if_changed(current_account, first_list);
}

std::optional<std::vector<tws::PositionRow>> PositionBook::follow(const std::string& current_account) {
  if (sent_account_ == current_account) return std::nullopt;
  return send_if_changed(current_account, true);
}

std::optional<std::vector<tws::PositionRow>> PositionBook::send_if_changed(const std::string& account, bool always) {
  // Until the first whole list is in, a change alone would show a part as the whole.
  if (!listed_) return std::nullopt;
  std::vector<tws::PositionRow> held = held_by(account);
  if (!always && sent_account_ == account && same_rows(held, sent_)) return std::nullopt;
  sent_account_ = account;
  sent_ = held;
  return held;
}

}  // namespace vellix_core::ibkr
