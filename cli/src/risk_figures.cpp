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
  // What the daily loss lock has to say (its state file read at connecting, the lock) comes
  // before the order's own answer.
  const auto say_notices = [&] {
    for (const auto& line : risk::take_risk_notices(session.risk_feed)) println(err, "{}", line);
  };
  if (!book || !session.streamer) {
    say_notices();
    return std::unique_ptr<PushDrain>();
  }
  risk::LiveNeeds needs = risk::live_needs(book->limits(), priced);
  if (!symbol) needs.quote = false;
  if (!needs.any()) {
    say_notices();
    return std::unique_ptr<PushDrain>();
  }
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
  // The connect's own figures can be all a short command has before its check (DXtrade's
  // first frames): a loss in them locks the day, into the state file, as a pushed one does.
  const auto tracker = book->tracker();
  if (needs.day_pnl && tracker && !tracker->day_pnl()) {
    if (const auto day_pnl = book->view().day_pnl) tracker->observe_day_pnl(*day_pnl, book->now_ms() / 1000);
  }
  say_notices();
  return std::move(*drain);
}

}  // namespace vellix_cli
