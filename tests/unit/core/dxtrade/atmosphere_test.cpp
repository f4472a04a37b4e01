// Whole frames through the decoder: envelopes become messages, bad parts cost nothing else,
// and the debug lines say what was dropped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/parse.hpp>

#include "dxtrade/atmosphere.hpp"
#include "dxtrade/atmosphere_reader.hpp"

namespace vellix_core::dxtrade::types {
namespace {

// The debug flag is read once per process: switch it on before any test can read it, so the
// lines below can be checked (decoding itself must not depend on it).
const bool kDebugOn = [] {
  setenv("VELLIX_DEBUG", "1", 1);
  return true;
}();

constexpr const char* kId = "3f2a9c1e-0b7d-4e5f-8a6b-1c2d3e4f5a6b";

std::string sized(std::string_view message) {
  return std::to_string(utf16_length(message)) + "|" + std::string(message);
}

std::string quote(std::string_view symbol) {
  return R"({"type":"QUOTE","body":[{"symbol":")" + std::string(symbol) +
         R"(","bid":1.5,"ask":1.75,"markPrice":1.6,"date":1700000000000}]})";
}

// The symbols of the frame's quote messages, in order; any other message as "<index>".
std::vector<std::string> summary(const AtmosphereFrame& frame) {
  std::vector<std::string> out;
  for (const auto& m : frame.messages) {
    if (const auto* q = std::get_if<message::Quotes>(&m)) {
      for (const auto& pq : q->quotes) out.push_back(pq.symbol);
    } else {
      out.push_back("<" + std::to_string(m.index()) + ">");
    }
  }
  return out;
}

TEST(PushFrame, DecodesEnvelopesInFrameOrder) {
  const std::string order =
      R"({"type":"ORDERS","accountId":"ACC-1","body":[{"orderId":"1","clientOrderId":"a|b",)"
      R"("quantity":-5,"legs":[{"instrument":"AAPL","quantity":5}]}]})";
  const AtmosphereFrame frame =
      parse_atmosphere_frame(sized(kId) + sized(quote("AAPL")) + sized(order) + sized(quote("MSFT")));
  EXPECT_EQ(frame.tracking_id, kId);
  ASSERT_EQ(summary(frame), (std::vector<std::string>{"AAPL", "<3>", "MSFT"}));
  const auto& orders = std::get<message::Orders>(frame.messages[1]);
  EXPECT_EQ(orders.account_id, "ACC-1");
  ASSERT_EQ(orders.orders.size(), 1u);
  EXPECT_EQ(orders.orders[0].clientOrderId, "a|b");
  EXPECT_EQ(orders.orders[0].side, "SELL");
}

// Hostile or broken parts between good messages: each is dropped on its own and never takes
// a neighbour with it.
TEST(PushFrame, BadPartsAreDroppedAndTheGoodMessagesSurvive) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_body =
      R"({"type":"QUOTE","body":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  const struct {
    const char* name;
    std::string part;
  } bad[] = {
      {"deeply nested array", deep},
      {"deeply nested body", deep_body},
      {"number beyond a double", R"({"type":"QUOTE","body":[{"symbol":"X","bid":1e400}]})"},
      {"invalid UTF-8", "{\"type\":\"QUOTE\",\"body\":[{\"symbol\":\"\xC3\x28\"}]}"},
      {"lone high surrogate", R"({"type":"QUOTE","body":[{"symbol":"\ud800"}]})"},
      {"lone low surrogate", R"({"type":"QUOTE","body":[{"symbol":"\udc00x"}]})"},
      {"duplicate member", R"({"type":"QUOTE","type":"TRADE","body":[]})"},
      {"no type", R"({"body":[]})"},
      {"not an object", R"([{"type":"QUOTE"}])"},
      {"truncated", R"({"type":"QUOTE","body":[{"symbol":"X")"},
      {"padding", "X"},
      {"NUL bytes", std::string("\0\0{\0", 4)},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    const std::string frames[] = {
        sized(quote("A")) + sized(b.part) + sized(quote("B")),
        // A length prefix larger than the frame in front of the bad part.
        sized(quote("A")) + "999999|" + b.part + sized(quote("B")),
    };
    for (const std::string& text : frames) {
      testing::internal::CaptureStderr();
      const AtmosphereFrame frame = parse_atmosphere_frame(text);
      const std::string lines = testing::internal::GetCapturedStderr();
      EXPECT_EQ(summary(frame), (std::vector<std::string>{"A", "B"}));
      EXPECT_NE(lines.find("[ws] "), std::string::npos);
    }
  }
}

// An integer too long for 64 bits reads as a double: the envelope stands, its body does not.
TEST(PushFrame, AnOverlongIntegerMakesTheMessageUnknown) {
  const std::string part =
      R"({"type":"QUOTE","body":[{"symbol":"X","date":123456789012345678901234567890}]})";
  testing::internal::CaptureStderr();
  const AtmosphereFrame frame = parse_atmosphere_frame(sized(quote("A")) + sized(part));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(summary(frame), (std::vector<std::string>{"A", "<13>"}));
  EXPECT_EQ(std::get<message::Unknown>(frame.messages[1]).message_type, "QUOTE");
}

TEST(PushFrame, DebugLinesNameWhatWasDropped) {
  const std::string long_bad = R"({"type":"QUOTE","body":)" + std::string(400, 'x') + "}";
  const std::string long_text = std::string(250, 'y');
  testing::internal::CaptureStderr();
  const AtmosphereFrame frame = parse_atmosphere_frame(
      sized(kId) + "1|X" + sized(R"({"type":"ACCOUNT_SWITCHED","accountId":7,"body":{"accountId":"A|7"}})") +
      sized(long_bad) + sized(long_text));
  const std::string lines = testing::internal::GetCapturedStderr();
  ASSERT_EQ(frame.messages.size(), 1u);
  EXPECT_EQ(std::get<message::AccountSwitched>(frame.messages[0]).account_id, "A|7");

  const std::string expected_prefix =
      "[ws] Non-JSON frame part (1 chars): X\n"
      "[ws] Got message type=ACCOUNT_SWITCHED accountId=7\n"
      "[ws] ACCOUNT_SWITCHED to A|7\n"
      "[ws] Failed to parse envelope: ";
  ASSERT_EQ(lines.substr(0, expected_prefix.size()), expected_prefix);
  // The raw text is cut to 300 characters, a non-JSON part to 200.
  EXPECT_NE(lines.find(" | raw: " + long_bad.substr(0, 300) + "\n"), std::string::npos);
  EXPECT_NE(lines.find("[ws] Non-JSON frame part (250 chars): " + long_text.substr(0, 200) + "\n"),
            std::string::npos);
}

// The decoder parses each message into memory it reuses for the next one: every JSON value a
// message keeps must be its own copy and stay intact while later messages are decoded.
TEST(PushFrame, KeptJsonValuesOutliveLaterMessages) {
  const std::string unknown_body = R"({"note":"a text long enough to need memory of its own","n":[1,2,3]})";
  const std::string instruments = R"({"AAPL":{"id":"instrument-id-that-is-long"},"MSFT":{"id":2}})";
  const std::string take_profit = R"({"price":190.5,"kind":"a long take-profit description"})";
  const std::string account_id = R"({"branch":"a long branch name for the account","n":7})";
  const std::string frame_text =
      sized(R"({"type":"SOMETHING_NEW","body":)" + unknown_body + "}") +
      sized(R"({"type":"ORDERS","body":[{"orderId":"1","instruments":)" + instruments + "}]}") +
      sized(R"({"type":"POSITIONS","body":[{"uid":"P1","takeProfit":)" + take_profit + "}]}") +
      sized(R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":)" + account_id + "}]}}");

  PushFrameDecoder decoder;
  AtmosphereFrame first;
  testing::internal::CaptureStderr();
  decoder.decode(frame_text, first);
  // Overwrite whatever memory the decoder reuses with other messages.
  AtmosphereFrame later;
  for (int i = 0; i < 3; ++i) decoder.decode(frame_text + sized(quote(std::string(300, 'Z'))), later);
  testing::internal::GetCapturedStderr();

  ASSERT_EQ(first.messages.size(), 4u);
  EXPECT_EQ(std::get<message::Unknown>(first.messages[0]).body, boost::json::parse(unknown_body));
  EXPECT_EQ(std::get<message::Orders>(first.messages[1]).orders.at(0).instruments,
            boost::json::parse(instruments));
  EXPECT_EQ(std::get<message::Orders>(first.messages[1]).orders.at(0).instrument, "AAPL");
  EXPECT_EQ(std::get<message::Positions>(first.messages[2]).positions.at(0).takeProfit,
            boost::json::parse(take_profit));
  EXPECT_EQ(std::get<message::Accounts>(first.messages[3]).accounts.at(0).id,
            boost::json::parse(account_id));
}

TEST(PushFrame, ADecoderStartsEveryFrameAfresh) {
  PushFrameDecoder decoder;
  AtmosphereFrame frame;
  decoder.decode(sized(kId) + sized(quote("A")), frame);
  EXPECT_EQ(frame.tracking_id, kId);
  EXPECT_EQ(summary(frame), std::vector<std::string>{"A"});
  decoder.decode(sized(R"({"type":"QUOTE","body":[{"symbol":)") + sized(quote("B")), frame);
  EXPECT_EQ(frame.tracking_id, std::nullopt);
  EXPECT_EQ(summary(frame), std::vector<std::string>{"B"});
}

}  // namespace
}  // namespace vellix_core::dxtrade::types
