// Short-locate pushes in both dialects: locate-order lists and single updates, their status
// words, offers and totals, time texts, and every failure ending as Unknown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dxtrade/short_locate_messages.hpp"
#include "push_fixtures.hpp"

namespace vellix_core::dxtrade::types {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::vellix_core::types::epoch_ms_to_iso;
using ::vellix_core::types::ShortLocateQuote;
using testing::as;
using testing::decode;
using testing::decode_logged;
using testing::envelope;
using testing::json;
using Status = ShortLocateStatus;

std::string now_text() {
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return epoch_ms_to_iso(now.time_since_epoch().count());
}

ShortLocateRequest request(std::string id, std::string symbol, std::string destination, std::string created_at,
                           std::optional<ShortLocateQuote> quote, std::int64_t requested, Status status) {
  return ShortLocateRequest{std::move(id),         std::move(symbol), std::move(destination), std::move(created_at),
                            std::move(quote), requested,          status};
}

ShortLocateQuote offer(std::string expires_at, std::int64_t quantity, double rate, double total) {
  return ShortLocateQuote{std::move(expires_at), quantity, rate, total};
}

// A request whose created_at is "now" must carry a time between the two instants around the
// decoding.
void expect_now(const std::string& created_at, const std::string& before, const std::string& after) {
  EXPECT_GE(created_at, before);
  EXPECT_LE(created_at, after);
}

TEST(ShortLocateStatus, WordsOfBothDialects) {
  const std::pair<const char*, Status> orders[] = {
      {"PRICE_INQUIRED", Status::Pending},       {"LOCATE_OFFER_RECEIVED", Status::Quoted},
      {"LOCATE_OFFER_ACCEPTED", Status::Accepted}, {"LOCATE_FILLED", Status::Accepted},
      {"REJECTED", Status::Failed},              {"EXPIRED", Status::Expired},
      {"", Status::Pending},                     {"DECLINED", Status::Pending},
      {"expired", Status::Pending},
  };
  for (const auto& [word, status] : orders) EXPECT_EQ(locate_order_status(word), status) << word;

  const std::pair<const char*, Status> updates[] = {
      {"PENDING", Status::Pending},   {"SUBMITTED", Status::Pending},         {"PROCESSING", Status::Pending},
      {"QUOTED", Status::Quoted},     {"OFFER", Status::Quoted},              {"AVAILABLE", Status::Quoted},
      {"ACCEPTED", Status::Accepted}, {"FILLED", Status::Accepted},           {"CONFIRMED", Status::Accepted},
      {"DECLINED", Status::Declined}, {"REJECTED_BY_USER", Status::Declined}, {"EXPIRED", Status::Expired},
      {"TIMEOUT", Status::Expired},   {"FAILED", Status::Failed},             {"REJECTED", Status::Failed},
      {"ERROR", Status::Failed},      {"declined", Status::Pending},          {"", Status::Pending},
      {"LOCATE_FILLED", Status::Pending},
  };
  for (const auto& [word, status] : updates) EXPECT_EQ(locate_update_status(word), status) << word;
}

TEST(ShortLocateOrder, MapsEachLocateOrder) {
  struct Case {
    const char* name;
    std::string element;
    ShortLocateRequest expected;
  };
  const std::string day = "1970-01-02T00:00:00Z";
  const Case cases[] = {
      {"offer received",
       R"({"orderId":17,"accountId":"A1","accountCode":"C1","createdTime":86400000,"state":"LOCATE_OFFER_RECEIVED",
           "symbol":"GME","requestedQuantity":100,"offerQuantity":100,"filledQuantity":0,"offerPrice":0.05,
           "fillPrice":0,"totalPrice":5,"provider":"LOC1","expiresIn":0,"rejectReason":null})",
       request("17", "GME", "LOC1", day, offer("", 100, 0.05, 5.0), 100, Status::Quoted)},
      {"no offer quantity, no quote",
       R"({"orderId":17,"createdTime":86400000,"state":"LOCATE_OFFER_RECEIVED","offerQuantity":0,"offerPrice":0.05,
           "totalPrice":5})",
       request("17", "", "", day, std::nullopt, 0, Status::Quoted)},
      {"expiry as time text",
       R"({"orderId":1,"createdTime":86400000,"offerQuantity":5,"expiresIn":1700000000000,"state":"LOCATE_FILLED"})",
       request("1", "", "", day, offer("2023-11-14T22:13:20Z", 5, 0.0, 0.0), 0, Status::Accepted)},
      {"negative id", R"({"orderId":-5,"createdTime":86400000,"state":"REJECTED","rejectReason":"no shares"})",
       request("-5", "", "", day, std::nullopt, 0, Status::Failed)},
      {"created out of range",
       R"({"orderId":2,"createdTime":9223372036854775807,"state":"EXPIRED","offerQuantity":1,"expiresIn":-1})",
       request("2", "", "", "", offer("", 1, 0.0, 0.0), 0, Status::Expired)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto message = decode(envelope("SHORT_LOCATE_ORDER", "[" + c.element + "]"));
    EXPECT_THAT(as<message::ShortLocateOrders>(message).requests, ElementsAre(c.expected));
  }
}

TEST(ShortLocateOrder, MissingCreationTimeIsNow) {
  const std::string before = now_text();
  const auto message = decode(envelope("SHORT_LOCATE_ORDER", R"([{"orderId":1,"createdTime":0},{"orderId":2}])"));
  const std::string after = now_text();
  const auto& requests = as<message::ShortLocateOrders>(message).requests;
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) expect_now(r.created_at, before, after);
  EXPECT_EQ(requests[0].id, "1");
  EXPECT_EQ(requests[1].id, "2");
  EXPECT_EQ(requests[1].status, Status::Pending);
}

TEST(ShortLocateUpdate, MapsOneUpdate) {
  struct Case {
    const char* name;
    std::string body;
    ShortLocateRequest expected;
  };
  const std::string t = "1970-01-02T00:00:00Z";
  const std::string c = R"("createdTime":86400000)";
  const Case cases[] = {
      {"request id and offer word", R"({"requestId":"R1","status":"OFFER",)" + c + "}",
       request("R1", "", "", t, std::nullopt, 0, Status::Quoted)},
      {"id before request id", R"({"id":"I1","requestId":"R1",)" + c + "}",
       request("I1", "", "", t, std::nullopt, 0, Status::Pending)},
      {"total from available quantity and rate",
       R"({"id":"R2","symbol":"GME","destination":"D","availableQuantity":200,"rate":0.02,"status":"QUOTED",)" + c +
           "}",
       request("R2", "GME", "D", t, offer("", 200, 0.02, 4.0), 0, Status::Quoted)},
      {"available quantity alone", R"({"id":"R3","availableQuantity":300,)" + c + "}",
       request("R3", "", "", t, offer("", 300, 0.0, 0.0), 0, Status::Pending)},
      {"quantity stands in for requested and offered", R"({"id":"R4","quantity":50,"ratePerShare":0.1,)" + c + "}",
       request("R4", "", "", t, offer("", 50, 0.1, 5.0), 50, Status::Pending)},
      {"requested quantity before quantity", R"({"id":"R5","requestedQuantity":70,"quantity":50,"rate":1,)" + c + "}",
       request("R5", "", "", t, offer("", 70, 1.0, 70.0), 70, Status::Pending)},
      {"rate per share before rate, sent total kept",
       R"({"id":"R6","availableQuantity":10,"rate":9,"ratePerShare":0.5,"totalCost":99,)" + c + "}",
       request("R6", "", "", t, offer("", 10, 0.5, 99.0), 0, Status::Pending)},
      {"expiry text as sent", R"({"id":"R7","rate":1,"expiresAt":"soon","expirationTime":0,)" + c + "}",
       request("R7", "", "", t, offer("soon", 0, 1.0, 0.0), 0, Status::Pending)},
      {"expiry time as text", R"({"id":"R8","rate":1,"expirationTime":86400000,)" + c + "}",
       request("R8", "", "", t, offer(t, 0, 1.0, 0.0), 0, Status::Pending)},
      {"declined, message ignored", R"({"id":"R9","status":"DECLINED","message":"no",)" + c + "}",
       request("R9", "", "", t, std::nullopt, 0, Status::Declined)},
      {"lower-case word", R"({"id":"R10","status":"declined",)" + c + "}",
       request("R10", "", "", t, std::nullopt, 0, Status::Pending)},
      {"nulls are absent", R"({"id":"R11","symbol":null,"rate":null,"availableQuantity":null,"status":null,)" + c + "}",
       request("R11", "", "", t, std::nullopt, 0, Status::Pending)},
      {"created at the epoch", R"({"id":"R12","createdTime":0})",
       request("R12", "", "", "1970-01-01T00:00:00Z", std::nullopt, 0, Status::Pending)},
      {"created out of range", R"({"id":"R13","createdTime":-9223372036854775808})",
       request("R13", "", "", "", std::nullopt, 0, Status::Pending)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (const char* type : {"SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS", "SHORT_LOCATE_REQUEST"})
      EXPECT_EQ(as<message::ShortLocateUpdate>(decode(envelope(type, k.body))).request, k.expected) << type;
  }
}

TEST(ShortLocateUpdate, MissingCreationTimeIsNow) {
  const std::string before = now_text();
  const auto message = decode(envelope("SHORT_LOCATE_UPDATE", R"({"id":"R1","createdTime":null})"));
  expect_now(as<message::ShortLocateUpdate>(message).request.created_at, before, now_text());
}

TEST(ShortLocateFailures, BecomeUnknownWithTheirLines) {
  struct Case {
    std::string type;
    std::string body;
    std::string failure_line_start;
  };
  const Case cases[] = {
      {"SHORT_LOCATE_ORDER", R"({"orderId":1})", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1},{"orderId":"2"}])", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1},{"state":"EXPIRED"}])", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":null}])", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1,"symbol":null}])", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1,"offerQuantity":1.5}])", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1,"offerPrice":"0.05"}])", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":18446744073709551615}])", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1,"rejectReason":5}])", "[ws] Failed to parse SHORT_LOCATE_ORDER body: "},
      {"SHORT_LOCATE_UPDATE", R"({"id":7,"requestId":"R1"})", "[ws] Failed to parse SHORT_LOCATE_UPDATE body: "},
      {"SHORT_LOCATE_QUOTE", R"({"id":"R1","rate":"0.1"})", "[ws] Failed to parse SHORT_LOCATE_QUOTE body: "},
      {"SHORT_LOCATE_STATUS", R"(["R1"])", "[ws] Failed to parse SHORT_LOCATE_STATUS body: "},
      {"SHORT_LOCATE_REQUEST", R"({"id":"R1","availableQuantity":1.5})", "[ws] Failed to parse SHORT_LOCATE_REQUEST body: "},
      {"SHORT_LOCATE_UPDATE", R"({"symbol":"GME","status":"QUOTED","rate":1})",
       "[ws] Failed to convert SHORT_LOCATE_UPDATE body to ShortLocateRequest"},
      {"SHORT_LOCATE_QUOTE", R"({"id":null,"requestId":null})",
       "[ws] Failed to convert SHORT_LOCATE_QUOTE body to ShortLocateRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.body);
    const auto decoded = decode_logged(envelope(c.type, c.body));
    const auto& unknown = as<message::Unknown>(decoded.message);
    EXPECT_EQ(unknown.message_type, c.type);
    EXPECT_EQ(unknown.body, json(c.body));
    ASSERT_EQ(decoded.lines.size(), 2u) << ::testing::PrintToString(decoded.lines);
    EXPECT_EQ(decoded.lines[0], "[ws] " + c.type + " raw body: " + platform::write_json(json(c.body)));
    EXPECT_THAT(decoded.lines[1], StartsWith(c.failure_line_start));
  }
}

}  // namespace
}  // namespace vellix_core::dxtrade::types
