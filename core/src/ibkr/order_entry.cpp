// Placing and cancelling orders. Both wait, boundedly, for TWS's first word on the order so
// that a refusal is reported as one instead of as success.
#include "base/debug.hpp"
#include "ibkr/error_cause.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/stream_read.hpp"
#include "records/signed_decimal.hpp"

namespace vellix_core::ibkr {

namespace {

using Clock = std::chrono::steady_clock;

// TWS's code for a time in force, or none when we cannot send what the trader asked for.
// FOK goes out as FOK: a product that does not take it gets TWS's refusal, which is better
// than a day order that may rest and fill later. GTD needs an expiry we do not carry.
std::optional<std::string> time_in_force_code(const std::string& time_in_force) {
  if (time_in_force == "GTC" || time_in_force == "IOC" || time_in_force == "FOK") return time_in_force;
  if (time_in_force == "GTD") return std::nullopt;
  return "DAY";
}

bool confirms_cancel(const tws::OrderUpdate& item) {
  if (const auto* status = std::get_if<tws::OrderStatus>(&item)) {
    return status->status == "Cancelled" || status->status == "ApiCancelled";
  }
  if (const auto* notice = std::get_if<tws::Notice>(&item)) return notice->code == 202;
  return false;
}

}  // namespace

std::optional<tws::OrderId> parse_order_id(std::string_view text) {
  return parse_signed_decimal<tws::OrderId>(text);
}

Result<std::string> IbkrHandle::place_order(const std::string& symbol, const std::string& side,
                                            double quantity, const std::string& order_type,
                                            std::optional<double> price,
                                            const std::string& time_in_force,
                                            const std::optional<std::string>&,
                                            const std::optional<std::string>&) {
  // A side we do not recognise must never turn into a trade in either direction.
  if (side != "BUY" && side != "SELL") {
    return Error::config(fmt::format("Unsupported order side: {}", side), Error::Cause::invalid_input);
  }
  tws::Order order;
  order.action = side;
  if (order_type == "MARKET") {
    order.order_type = "MKT";
  } else if (order_type == "LIMIT") {
    if (!price) return Error::config("Limit price required for LIMIT orders", Error::Cause::invalid_input);
    order.order_type = "LMT";
    order.lmt_price = price;
  } else {
    return Error::config(fmt::format("Unsupported order type: {}", order_type), Error::Cause::unsupported);
  }
  const auto tif = time_in_force_code(time_in_force);
  if (!tif) {
    return Error::config(fmt::format("Unsupported time in force: {}", time_in_force), Error::Cause::unsupported);
  }
  order.tif = *tif;
  order.total_quantity = quantity;
  order.account = account_id();

  auto client = this->client();
  if (!client) return std::move(client).error();
  const tws::OrderId id = (*client)->next_order_id();
  auto answers = (*client)->submit_order(id, tws::stock_contract(symbol), order);
  if (!answers) {
    return Error::config(fmt::format("Failed to place order: {}", answers.error().text()),
                         cause_of(answers.error()));
  }
  client->reset();  // a disconnect while we wait must not be held up by our copy
  // TWS refuses a bad order (unknown symbol, duplicate id, rejected) within moments; its
  // first open order or status means it took the order. Silence means it went out.
  const StreamEnd end =
      read_until(*answers, Clock::now() + timing_.place_wait, [](const tws::OrderUpdate& item) {
        return !std::holds_alternative<tws::OpenOrder>(item) &&
               !std::holds_alternative<tws::OrderStatus>(item);
      });
  if (end == StreamEnd::Failed) {
    const tws::TwsError failure = *answers->failure();
    return Error::config(fmt::format("Failed to place order: {}", failure.text()), cause_of(failure));
  }
  return fmt::format("Order {} submitted", id);
}

Result<std::string> IbkrHandle::cancel_order(const std::string&, const std::string& order_chain_id) {
  const auto id = parse_order_id(order_chain_id);
  if (!id) return Error::config(fmt::format("Invalid order ID: {}", order_chain_id), Error::Cause::invalid_input);
  auto client = this->client();
  if (!client) return std::move(client).error();
  auto answers = (*client)->cancel_order(*id, "");
  if (!answers) {
    return Error::config(fmt::format("Failed to cancel order: {}", answers.error().text()),
                         cause_of(answers.error()));
  }
  client->reset();  // a disconnect while we wait must not be held up by our copy
  // Only TWS's word that the order is cancelled counts: an order that filled meanwhile, or
  // one TWS does not know, must not be reported as cancelled.
  const StreamEnd end = read_until(*answers, Clock::now() + timing_.cancel_bound,
                                   [](const tws::OrderUpdate& item) { return !confirms_cancel(item); });
  switch (end) {
    case StreamEnd::Stopped:
      return fmt::format("Order {} cancelled", *id);
    case StreamEnd::Failed: {
      const tws::TwsError failure = *answers->failure();
      return Error::config(fmt::format("Failed to cancel order: {}", failure.text()), cause_of(failure));
    }
    case StreamEnd::Ended:
      return Error::config(fmt::format(
          "Failed to cancel order: TWS ended its answers for order {} without confirming the cancel",
          *id), Error::Cause::malformed);
    case StreamEnd::TimedOut:
      break;
  }
  return Error::config(fmt::format("Failed to cancel order: TWS did not confirm the cancel of order {} within {}",
                                   *id, describe_wait(timing_.cancel_bound)),
                       Error::Cause::timed_out);
}

}  // namespace vellix_core::ibkr
