// Short-locate push bodies in their two dialects, decoded into ShortLocateRequests.
#include "dxtrade/short_locate_messages.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "base/debug.hpp"
#include "dxtrade/push_debug.hpp"
#include "dxtrade/wire_fields.hpp"
#include "platform/json.hpp"
#include "base/result.hpp"

namespace vellix_core::dxtrade::types {
namespace {

using ::vellix_core::types::epoch_ms_to_iso;
using ::vellix_core::types::ShortLocateQuote;
using platform::JsonPath;

// One element of a SHORT_LOCATE_ORDER list; members with defaults start at them. The account,
// fill and reject members are checked but not kept.
struct ShortLocateOrderWire {
  // Zero is also what an absent orderId would leave here, so decode_order_wire tracks its presence
  // separately.
  std::int64_t orderId = 0;
  // Zero stands for "not given"; from_order_wire then uses the current time.
  std::int64_t createdTime = 0;
  std::string_view state;  // into the decoded body: only classified
  std::string symbol;
  std::int64_t requestedQuantity = 0;
  // Doubles as the sign that an offer exists: from_order_wire builds a quote only when this is
  // above zero.
  std::int64_t offerQuantity = 0;
  double offerPrice = 0.0;
  double totalPrice = 0.0;
  std::string provider;
  std::int64_t expiresIn = 0;
};

// The body of the four update types; every member optional. `message` is checked, not kept.
struct ShortLocateUpdateBody {
  // Preferred over requestId when both are present; a body with neither yields no request.
  std::optional<std::string> id;
  std::optional<std::string> requestId;
  std::optional<std::string> symbol;
  // Wins over quantity, which is only the fallback for the same figure.
  std::optional<std::int64_t> requestedQuantity;
  std::optional<std::int64_t> quantity;
  std::optional<std::string> destination;
  std::optional<std::string_view> status;  // into the decoded body: only classified
  std::optional<std::int64_t> availableQuantity;
  std::optional<double> rate;
  // Wins over rate when both are sent.
  std::optional<double> ratePerShare;
  std::optional<double> totalCost;
  // Ready-made text, passed on unparsed, and preferred over expirationTime, which is epoch
  // milliseconds and needs converting.
  std::optional<std::string> expiresAt;
  std::optional<std::int64_t> expirationTime;
  std::optional<std::int64_t> createdTime;
};

// The cast to milliseconds comes before count(), because epoch_ms_to_iso takes milliseconds while
// the system clock's own tick may be finer.
std::string now_as_text() {
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return epoch_ms_to_iso(now.time_since_epoch().count());
}

std::string compact(const boost::json::value& value) { return platform::write_json(value); }

// Walks the members once and returns at the first one of the wrong kind, with an error that names
// its path. Unknown keys are skipped, so new members on the platform's side do no harm. The fields
// read here are plain, not optional, so an explicit null is refused while an absent member keeps
// its default. The returned record's state still points into value, which must outlive it.
Result<ShortLocateOrderWire> decode_order_wire(const boost::json::value& value, const JsonPath& where) {
  const auto* object = value.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", value);
  ShortLocateOrderWire wire;
  bool has_order_id = false;
  for (const auto& member : *object) {
    const std::string_view key = member.key();
    const auto& v = member.value();
    if (key == "orderId") {
      VX_READ_MEMBER(v, wire.orderId, where, key);
      // A separate flag is needed because an orderId of 0 is accepted and looks the same as the
      // default.
      has_order_id = true;
    } else if (key == "accountId" || key == "accountCode") {
      // Nothing is stored, but a wrong kind still fails the element, and with it the whole list.
      VX_CHECK_MEMBER(std::string, v, where, key);
    } else if (key == "createdTime") {
      VX_READ_MEMBER(v, wire.createdTime, where, key);
    } else if (key == "state") {
      VX_READ_MEMBER(v, wire.state, where, key);
    } else if (key == "symbol") {
      VX_READ_MEMBER(v, wire.symbol, where, key);
    } else if (key == "requestedQuantity") {
      VX_READ_MEMBER(v, wire.requestedQuantity, where, key);
    } else if (key == "offerQuantity") {
      VX_READ_MEMBER(v, wire.offerQuantity, where, key);
    } else if (key == "filledQuantity") {
      VX_CHECK_MEMBER(std::int64_t, v, where, key);
    } else if (key == "offerPrice") {
      VX_READ_MEMBER(v, wire.offerPrice, where, key);
    } else if (key == "fillPrice") {
      VX_CHECK_MEMBER(double, v, where, key);
    } else if (key == "totalPrice") {
      VX_READ_MEMBER(v, wire.totalPrice, where, key);
    } else if (key == "provider") {
      VX_READ_MEMBER(v, wire.provider, where, key);
    } else if (key == "expiresIn") {
      VX_READ_MEMBER(v, wire.expiresIn, where, key);
    } else if (key == "rejectReason") {
      // Checked as an optional, so null passes here, unlike for the other members of an order.
      VX_CHECK_MEMBER(std::optional<std::string>, v, where, key);
    }
  }
  // Can only be decided after the loop, since members may come in any order. orderId is the one
  // member an order must have.
  if (!has_order_id) return wire::missing_field(where, "orderId");
  return wire;
}

// Unlike in an order, each member is read into an optional, so null counts as absent and no member
// is required. An empty object therefore decodes successfully; it is from_update_body that turns
// it away for lacking an id. A member of the wrong kind still fails the body.
Result<ShortLocateUpdateBody> decode_update_body(const boost::json::value& value) {
  const JsonPath where = JsonPath::root("ShortLocateUpdateBody");
  const auto* object = value.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", value);
  ShortLocateUpdateBody body;
  for (const auto& member : *object) {
    const std::string_view key = member.key();
    const auto& v = member.value();
    if (key == "id") {
      VX_READ_MEMBER(v, body.id, where, key);
    } else if (key == "requestId") {
      VX_READ_MEMBER(v, body.requestId, where, key);
    } else if (key == "symbol") {
      VX_READ_MEMBER(v, body.symbol, where, key);
    } else if (key == "requestedQuantity") {
      VX_READ_MEMBER(v, body.requestedQuantity, where, key);
    } else if (key == "quantity") {
      VX_READ_MEMBER(v, body.quantity, where, key);
    } else if (key == "destination") {
      VX_READ_MEMBER(v, body.destination, where, key);
    } else if (key == "status") {
      VX_READ_MEMBER(v, body.status, where, key);
    } else if (key == "availableQuantity") {
      VX_READ_MEMBER(v, body.availableQuantity, where, key);
    } else if (key == "rate") {
      VX_READ_MEMBER(v, body.rate, where, key);
    } else if (key == "ratePerShare") {
      VX_READ_MEMBER(v, body.ratePerShare, where, key);
    } else if (key == "totalCost") {
      VX_READ_MEMBER(v, body.totalCost, where, key);
    } else if (key == "expiresAt") {
      VX_READ_MEMBER(v, body.expiresAt, where, key);
    } else if (key == "expirationTime") {
      VX_READ_MEMBER(v, body.expirationTime, where, key);
    } else if (key == "createdTime") {
      VX_READ_MEMBER(v, body.createdTime, where, key);
    } else if (key == "message") {
      VX_CHECK_MEMBER(std::optional<std::string>, v, where, key);
    }
  }
  return body;
}

// Cannot refuse: whatever decode_order_wire accepts becomes a request. Strings are moved out of
// wire, so it is spent afterwards, but state is a view and must be classified while the JSON body
// is still alive.
ShortLocateRequest from_order_wire(ShortLocateOrderWire&& wire) {
  ShortLocateRequest request;
  request.id = std::to_string(wire.orderId);
  request.symbol = std::move(wire.symbol);
  request.destination = std::move(wire.provider);
  request.created_at = wire.createdTime > 0 ? epoch_ms_to_iso(wire.createdTime) : now_as_text();
  // The quote depends on the offered quantity alone, not on the state. An order with offerQuantity
  // 0 leaves request.quote unset, even if a price was sent.
  if (wire.offerQuantity > 0) {
    ShortLocateQuote quote;
    if (wire.expiresIn > 0) quote.expires_at = epoch_ms_to_iso(wire.expiresIn);
    quote.quantity = wire.offerQuantity;
    quote.rate_per_share = wire.offerPrice;
    // Taken as sent; no product of quantity and price is worked out here, unlike for an update
    // without totalCost.
    quote.total_cost = wire.totalPrice;
    request.quote = std::move(quote);
  }
  request.requested_quantity = wire.requestedQuantity;
  request.status = locate_order_status(wire.state);
  return request;
}

// nullopt when the body names no request.
std::optional<ShortLocateRequest> from_update_body(ShortLocateUpdateBody&& body) {
  ShortLocateRequest request;
  // Presence decides, not content: an empty id string is still used and requestId is not
  // consulted.
  if (body.id) {
    request.id = std::move(*body.id);
  } else if (body.requestId) {
    request.id = std::move(*body.requestId);
  } else {
    return std::nullopt;
  }
  request.symbol = std::move(body.symbol).value_or(std::string());
  request.destination = std::move(body.destination).value_or(std::string());
  // With requestedQuantity absent and quantity 300 the result is 300; with both absent it is 0.
  // This must be settled before the quote below, which falls back on it.
  request.requested_quantity = body.requestedQuantity.value_or(body.quantity.value_or(0));
  request.status = body.status ? locate_update_status(*body.status) : ShortLocateStatus::Pending;
  // Any one of these three makes a quote. A totalCost, an expiry or a QUOTED status by itself does
  // not, so a Quoted request can come without a quote.
  if (body.availableQuantity || body.rate || body.ratePerShare) {
    ShortLocateQuote quote;
    quote.rate_per_share = body.ratePerShare.value_or(body.rate.value_or(0.0));
    quote.quantity = body.availableQuantity.value_or(request.requested_quantity);
    // Needs the quantity and rate set just above. For example, availableQuantity 200 and
    // ratePerShare 0.25 without totalCost give 50.0; a totalCost that was sent is used instead,
    // without comparing the two.
    quote.total_cost = body.totalCost.value_or(static_cast<double>(quote.quantity) * quote.rate_per_share);
    if (body.expiresAt) {
      quote.expires_at = std::move(*body.expiresAt);
    } else if (body.expirationTime) {
      quote.expires_at = epoch_ms_to_iso(*body.expirationTime);
    }
    request.quote = std::move(quote);
  }
  // Any createdTime that was sent is converted, zero included; only an absent or null one gives
  // the current time.
  request.created_at = body.createdTime ? epoch_ms_to_iso(*body.createdTime) : now_as_text();
  return request;
}

}  // namespace

// Matches whole words, case included. A missing state arrives as an empty view and ends up Pending
// too. No order state maps to Declined; REJECTED counts as Failed.
ShortLocateStatus locate_order_status(std::string_view state) noexcept {
  if (state == "PRICE_INQUIRED") return ShortLocateStatus::Pending;
  if (state == "LOCATE_OFFER_RECEIVED") return ShortLocateStatus::Quoted;
  if (state == "LOCATE_OFFER_ACCEPTED" || state == "LOCATE_FILLED") return ShortLocateStatus::Accepted;
  if (state == "REJECTED") return ShortLocateStatus::Failed;
  if (state == "EXPIRED") return ShortLocateStatus::Expired;
  return ShortLocateStatus::Pending;
}

ShortLocateStatus locate_update_status(std::string_view status) noexcept {
  if (status == "PENDING" || status == "SUBMITTED" || status == "PROCESSING") return ShortLocateStatus::Pending;
  if (status == "QUOTED" || status == "OFFER" || status == "AVAILABLE") return ShortLocateStatus::Quoted;
  if (status == "ACCEPTED" || status == "FILLED" || status == "CONFIRMED") return ShortLocateStatus::Accepted;
  // A refusal by the user is Declined, while a plain REJECTED falls under Failed below.
  if (status == "DECLINED" || status == "REJECTED_BY_USER") return ShortLocateStatus::Declined;
  if (status == "EXPIRED" || status == "TIMEOUT") return ShortLocateStatus::Expired;
  if (status == "FAILED" || status == "REJECTED" || status == "ERROR") return ShortLocateStatus::Failed;
  return ShortLocateStatus::Pending;
}

// An empty list is a success and gives an engaged optional holding an empty vector; nullopt is
// kept for a body that is not a list or has a bad element.
std::optional<std::vector<ShortLocateRequest>> short_locate_orders_from_body(const boost::json::value& body) {
  // The check comes first so that the body is not serialised when debugging is off.
  if (debug_enabled()) debug::print_line("[ws] SHORT_LOCATE_ORDER raw body: {}", compact(body));
  const auto fail = [](const Error& error) {
    if (debug_enabled()) debug::print_line("[ws] Failed to parse SHORT_LOCATE_ORDER body: {}", error.text());
  };
  const JsonPath where = JsonPath::root("SHORT_LOCATE_ORDER body");
  const auto* list = body.if_array();
  if (list == nullptr) {
    fail(platform::type_error(where, "a list", body));
    return std::nullopt;
  }
  // A list fails as a whole: the requests made so far are dropped with it.
  std::vector<ShortLocateRequest> requests;
  requests.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    // Carries the index into the error path, so the debug line shows which order broke the list.
    const JsonPath element = where.index(i);
    auto wire = decode_order_wire((*list)[i], element);
    if (!wire) {
      fail(wire.error());
      return std::nullopt;
    }
    // body is still alive here, so the state view inside the wire record remains valid while it is
    // classified.
    requests.push_back(from_order_wire(std::move(*wire)));
  }
  return requests;
}

// Gives nullopt in two cases, told apart by their debug lines: a body that does not decode, and
// one that decodes but has neither id nor requestId. message_type has no influence on decoding.
std::optional<ShortLocateRequest> short_locate_update_from_body(std::string_view message_type,
                                                                const boost::json::value& body) {
  if (debug_enabled()) debug::print_line("[ws] {} raw body: {}", message_type, compact(body));
  auto decoded = decode_update_body(body);
  if (!decoded) {
    if (debug_enabled()) debug::print_line("[ws] Failed to parse {} body: {}", message_type, decoded.error().text());
    return std::nullopt;
  }
  // The decoded status still views body, so the conversion has to happen before this function
  // returns.
  auto request = from_update_body(std::move(*decoded));
  if (!request && debug_enabled())
    debug::print_line("[ws] Failed to convert {} body to ShortLocateRequest", message_type);
  return request;
}

}  // namespace vellix_core::dxtrade::types
