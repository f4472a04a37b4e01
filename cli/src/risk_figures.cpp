#include "risk_figures.hpp"

#include <utility>

#include "command_result.hpp"
#include "risk/risk_guard.hpp"

namespace vellix_cli {

namespace risk = vellix_core::risk;

std::optional<std::unique_ptr<PushDrain>> await_risk_figures(Command command,
                                                             vellix_core::broker::BrokerSession& session,
                                                             const std::optional<std::string>& symbol, bool priced,
                                                             Output& err) {
  auto book = std::dynamic_pointer_cast<risk::RiskBook>(session.risk_feed);
  if (!book || !session.streamer) return std::unique_ptr<PushDrain>();
  risk::LiveNeeds needs = risk::live_needs(book->limits(), priced);
  if (!symbol) needs.quote = false;
  if (!needs.any()) return std::unique_ptr<PushDrain>();
  auto drain = PushDrain::start(session);
  if (!drain) {
    report_failure(command, drain.error(), err);
    return std::nullopt;
  }
  // A quote the session has not asked for never arrives. A refused subscription leaves the
  // quote missing, which the check refuses by itself.
  if (needs.quote) (void)session.handle->subscribe_quotes({*symbol});
  const std::string wanted = symbol.value_or("");
  (void)book->wait_until(
      [&](const risk::AccountView& view) { return risk::has_live_figures(needs, view, wanted, book->now_ms()); },
      kRiskFiguresWait);
  return std::move(*drain);
}

}  // namespace vellix_cli
