// DXtrade's positions read afresh: the platform offers no positions request the web client
// uses, so the answer is what the push channel last showed, which it keeps current.
#include "dxtrade/handle.hpp"

namespace vellix_core::dxtrade {

Result<std::vector<types::Position>> DxTradeHandle::get_positions() {
  // Without the push, the seed of connect is all the book has: stale after the first fill,
  // and an empty list would read as flat.
  if (!book_->streaming()) {
    return Error::http("Reading the positions needs the push channel open: start the session's streamer first",
                       Error::Cause::unsupported);
  }
  std::vector<types::Position> positions;
  for (auto& position : book_->view(account_id().value_or("")).positions) {
    if (position.quantity && *position.quantity != 0.0) positions.push_back(std::move(position));
  }
  return positions;
}

}  // namespace vellix_core::dxtrade
