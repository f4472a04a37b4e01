#include "ibkr/order_steps.hpp"

#include <fmt/format.h>

#include "ibkr/error_cause.hpp"
#include "ibkr/order_build.hpp"
#include "ibkr/stream_read.hpp"

namespace vellix_core::ibkr {

namespace {

using Clock = std::chrono::steady_clock;

bool is_final(const std::string& status) {
  return status == "Filled" || status == "Cancelled" || status == "ApiCancelled" || status == "Inactive";
}

}  // namespace

FirstAnswer first_answer(tws::Stream<tws::OrderUpdate>& answers, Clock::time_point deadline) {
  FirstAnswer out;
  const StreamEnd end = read_until(answers, deadline, [&](const tws::OrderUpdate& item) {
    if (const auto* status = std::get_if<tws::OrderStatus>(&item)) {
      out.filled = status->status == "Filled";
      out.answered = true;
      return false;
    }
    out.answered = std::holds_alternative<tws::OpenOrder>(item);
    return !out.answered;
  });
  if (end == StreamEnd::Failed) out.refusal = *answers.failure();
  return out;
}

CancelEnd cancel_confirmed(std::shared_ptr<tws::TwsApi> client, tws::OrderId id, std::chrono::milliseconds bound) {
  auto answers = client->cancel_order(id, "");
  if (!answers) return {CancelEnd::Kind::Refused, answers.error()};
  client.reset();
  CancelEnd out;
  // Only TWS's word that the order is cancelled counts: an order that filled meanwhile, or
  // one TWS does not know, must not be reported as cancelled.
  const StreamEnd end = read_until(*answers, Clock::now() + bound, [&](const tws::OrderUpdate& item) {
    if (const auto* status = std::get_if<tws::OrderStatus>(&item)) {
      if (status->status == "Filled") out.filled = true;
      return status->status != "Cancelled" && status->status != "ApiCancelled";
    }
    if (const auto* notice = std::get_if<tws::Notice>(&item)) return notice->code != 202;
    return true;
  });
  switch (end) {
    case StreamEnd::Stopped: out.kind = CancelEnd::Kind::Cancelled; break;
    case StreamEnd::Failed:
      out.failure = *answers->failure();
      out.kind = CancelEnd::Kind::Refused;
      // 10148: "... cannot be cancelled, state: Filled."
      if (out.failure->code == 10148 && out.failure->message.find("Filled") != std::string::npos) out.filled = true;
      break;
    case StreamEnd::Ended: out.kind = CancelEnd::Kind::Ended; break;
    case StreamEnd::TimedOut: out.kind = CancelEnd::Kind::TimedOut; break;
  }
  return out;
}

Result<std::string> cancel_answer(const CancelEnd& end, tws::OrderId id, std::chrono::milliseconds bound) {
  switch (end.kind) {
    case CancelEnd::Kind::Cancelled:
      return fmt::format("Order {} cancelled", id);
    case CancelEnd::Kind::Refused:
      return Error::config(fmt::format("Failed to cancel order: {}", end.failure->text()), cause_of(*end.failure));
    case CancelEnd::Kind::Ended:
      return Error::config(fmt::format(
          "Failed to cancel order: TWS ended its answers for order {} without confirming the cancel", id),
          Error::Cause::malformed);
    case CancelEnd::Kind::TimedOut:
      break;
  }
  return Error::config(fmt::format("Failed to cancel order: TWS did not confirm the cancel of order {} within {}",
                                   id, describe_wait(bound)),
                       Error::Cause::timed_out);
}

std::optional<Error> other_client_refusal(const tws::OpenOrder& open, std::optional<std::int32_t> own_client_id,
                                          const char* verb) {
  if (!own_client_id || open.order.client_id == *own_client_id) return std::nullopt;
  return Error::config(fmt::format("Order {} was placed by another client (id {}): {} it there, or connect "
                                   "with that client id",
                                   open.order_id, open.order.client_id, verb),
                       Error::Cause::refused);
}

bool is_working(const OrderTable& table, tws::OrderId id) {
  const tws::OpenOrder* open = table.open_order(id);
  if (!open) return false;
  const tws::OrderStatus* status = table.status(id);
  return !is_final(status ? status->status : open->state.status);
}

bool link_lost(const tws::TwsError& failure) {
  using Why = tws::TwsError::Cause;
  return failure.cause == Why::closed || failure.cause == Why::reset || failure.cause == Why::io;
}

Error outcome_unknown(const std::string& what, const tws::TwsError& failure, const char* check) {
  return Error::config(fmt::format("{}: outcome unknown: the connection to TWS was lost before it answered ({}); {}",
                                   what, failure.text(), check),
                       Error::Cause::disconnected);
}

Result<std::string> change_order(tws::TwsApi& client, const OrderTable& table, tws::OrderId id,
                                 const vellix_core::types::OrderChange& change, const Timing& timing,
                                 std::optional<std::int32_t> own_client_id, const WireRules& rules) {
  const tws::OpenOrder* open = table.open_order(id);
  if (!open || !is_working(table, id)) {
    return Error::config(fmt::format("Order {} is not a working order of this login", id), Error::Cause::not_found);
  }
  if (auto refused = other_client_refusal(*open, own_client_id, "change")) return std::move(*refused);
  auto order = changed_order(open->order, change, rules);
  if (!order) return std::move(order).error();
  // TWS no longer knows a filled parent: a child still naming it is refused (135).
  if (order->parent_id != 0 && !is_working(table, order->parent_id)) order->parent_id = 0;
  order->order_id = id;
  auto answers = client.submit_order(id, open->contract, *order);
  if (!answers) {
    return Error::config(fmt::format("Failed to modify order {}: {}", id, answers.error().text()),
                         cause_of(answers.error()));
  }
  // Only the open order carrying the new values confirms the change; a status alone does not.
  bool confirmed = false;
  const StreamEnd end = read_until(*answers, Clock::now() + timing.place_wait, [&](const tws::OrderUpdate& item) {
    if (const auto* reported = std::get_if<tws::OpenOrder>(&item)) {
      confirmed = carries_change(reported->order, *order, change);
    }
    return !confirmed;
  });
  if (confirmed) return fmt::format("Order {} modified", id);
  if (end == StreamEnd::Failed) {
    const tws::TwsError failure = *answers->failure();
    if (link_lost(failure)) {
      return outcome_unknown(fmt::format("Change of order {}", id), failure, "check the order before trying again");
    }
    return Error::config(fmt::format("Failed to modify order {}: {}", id, failure.text()), cause_of(failure));
  }
  // Never sent again: a second change could act twice.
  return Error::config(fmt::format("Change of order {}: outcome unknown: TWS did not confirm the new values "
                                   "within {}; check the order before trying again",
                                   id, describe_wait(timing.place_wait)),
                       Error::Cause::timed_out);
}

}  // namespace vellix_core::ibkr
