// A DXtrade close checked on the push channel: the platform keeps a position's stop loss and
// take profit on the position, so a close the platform took but did not carry out would leave
// them working with nothing on screen saying so.
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/number_format.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/order_answers.hpp"

namespace vellix_core::dxtrade {

namespace {

// As long as the platform is given to show a cancel: a close fills at once when it fills.
constexpr auto kCloseBound = std::chrono::seconds(10);

struct Exits {
  std::optional<double> stop_loss;
  std::optional<double> take_profit;
  bool any() const { return stop_loss || take_profit; }
};

Exits exits_of(const types::Position& p) { return {protection_price(p.stopLoss), protection_price(p.takeProfit)}; }

bool gone(const types::Position* p) {
  return p == nullptr || (p->quantity.value_or(0.0) == 0.0 && !exits_of(*p).any());
}

std::string exits_text(const Exits& e) {
  std::vector<std::string> names;
  if (e.stop_loss) names.push_back(fmt::format("stop loss {:.2f}", *e.stop_loss));
  if (e.take_profit) names.push_back(fmt::format("take profit {:.2f}", *e.take_profit));
  return fmt::format("{}", fmt::join(names, " and "));
}

}  // namespace

Result<broker::CloseAnswer> DxTradeHandle::close_position_checked(const std::string& position_code,
                                                                  const std::string& symbol) {
  const std::string account = account_id().value_or("");
  Exits before;
  if (book_->streaming()) {
    const PushBook::View view = book_->view(account);
    if (const types::Position* p = find_position_by_code(view, position_code)) before = exits_of(*p);
  }
  auto closed = close_position(position_code, symbol);
  if (!closed) return std::move(closed).error();
  broker::CloseAnswer answer{std::move(*closed), std::nullopt};
  if (!before.any()) return answer;
  const WaitEnd end = book_->wait_for(account, std::chrono::steady_clock::now() + kCloseBound,
                                      [&](const PushBook::View& v) { return gone(find_position_by_code(v, position_code)); });
  if (end == WaitEnd::shown) return answer;
  const PushBook::View after = book_->view(account);
  const types::Position* left = find_position_by_code(after, position_code);
  if (end != WaitEnd::timed_out) {
    answer.not_flat = fmt::format("Not flat: the connection was lost before the platform showed position {} closed; "
                                  "{}'s {} may still be working",
                                  position_code, symbol, exits_text(before));
  } else if (left != nullptr && exits_of(*left).any()) {
    const Exits still = exits_of(*left);
    answer.not_flat = fmt::format("Not flat: {}'s {} {} still working", symbol, exits_text(still),
                                  still.stop_loss && still.take_profit ? "are" : "is");
    if (left->quantity.value_or(0.0) != 0.0) {
      answer.not_flat->append(fmt::format(", and position {} still holds {}", position_code,
                                          format_plain_decimal(left->quantity.value_or(0.0), 8)));
    }
  } else {
    answer.not_flat = fmt::format("Not flat: position {} still holds {} after {} s", position_code,
                                  format_plain_decimal(left ? left->quantity.value_or(0.0) : 0.0, 8),
                                  kCloseBound.count());
  }
  return answer;
}

}  // namespace vellix_core::dxtrade
