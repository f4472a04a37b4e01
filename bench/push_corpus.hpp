// A deterministic, in-memory corpus of DXtrade push frames for the push-pipeline benchmark
// (and the fuzz target's seeds): the mix a busy session sees, mostly quote and trade lists.
//
//   PushCorpus corpus = make_push_corpus(2000, 42);
//   for (const std::string& frame : corpus.frames) ...
//
// The first frame carries the tracking id, the account list and the default routes; then
// quotes and trades dominate, with account metrics, orders with legs, positions, and a few
// instruments, summaries and short-locate updates. Frames hold one to three sized messages;
// some texts hold "|" or characters outside ASCII, as real ones do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "dxtrade/atmosphere_reader.hpp"

namespace vellix_bench {

// Builds synthetic push frames from one seeded generator. make_push_corpus writes a fixed opening
// frame, then loops: it draws how many messages a frame gets and the kind of each, has a builder
// in corpus_detail append the JSON text to a scratch string, and lets append_sized put that text
// behind its length in the frame. The same text also goes to the list of bare messages, so both
// lists keep one order. The builders share the generator, the symbol table and the order and
// locate counters, which ties ids and prices together across messages. The byte total is summed
// last, once no frame can change.
struct PushCorpus {
  std::vector<std::string> frames;
  // The JSON message texts of all frames, in order (what a bare JSON parse is given).
  std::vector<std::string> messages;
  // Sum of the frame sizes in bytes, length prefixes and heartbeats included; the benchmarks
  // multiply it by their passes to get bytes/s.
  std::size_t frame_bytes = 0;
};

namespace corpus_detail {

// xorshift64*: the same sequence on every platform, unlike the standard distributions.
class Random {
 public:
  // A state of zero would stay zero through every shift and xor, so a zero seed is replaced by a
  // fixed nonzero one.
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  // The three shifts advance the state; the multiplication scrambles only the returned value and
  // is not fed back.
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // 0 .. n-1
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Scales base by 0.98 up to 1.01999, in steps of 0.00001: a base of 20.00 gives 19.60 to just
  // under 20.40.
  double price(double base) { return base * (0.98 + static_cast<double>(below(4000)) / 100000.0); }

 private:
  std::uint64_t state_;
};

// A symbol's index is its identity here: base_price and the instrument id (1000 + index) derive
// from it, so reordering the table changes both for the symbols moved.
inline constexpr const char* kSymbols[] = {
    "AAPL", "MSFT", "AMZN", "GOOGL", "META", "NVDA", "TSLA", "AMD",  "INTC", "NFLX",
    "ORCL", "CRM",  "ADBE", "CSCO",  "QCOM", "TXN",  "IBM",  "UBER", "SHOP", "SQ",
    "PYPL", "BA",   "CAT",  "DE",    "GE",   "F",    "GM",   "XOM",  "CVX",  "JPM",
    "BAC",  "WFC",  "C",    "GS",    "MS",   "KO",   "PEP",  "MCD",  "NKE",  "DIS"};
inline constexpr std::size_t kSymbolCount = std::size(kSymbols);
// Must stay equal to the account id written out in the opening ACCOUNTS and routing messages, or
// the later account messages would refer to an account never announced.
inline constexpr const char* kAccount = "ACC-1001";
// Timestamps are this constant plus an offset, never the clock, so a run's time cannot leak into
// the corpus.
inline constexpr std::int64_t kEpochMs = 1700000000000;

// Spreads the symbols evenly: index 0 costs 20.00, index 39 costs 302.75.
inline double base_price(std::size_t symbol) { return 20.0 + static_cast<double>(symbol) * 7.25; }

// Appends one message with one to eight quotes. Symbols are drawn independently, so one list may
// quote a symbol twice.
inline void quote_list(std::string& out, Random& r) {
  const std::size_t n = 1 + r.below(8);
  // Plain text takes single braces; in the format strings below a literal brace is doubled.
  out += R"({"type":"QUOTE","body":[)";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t s = r.below(kSymbolCount);
    const double bid = r.price(base_price(s));
    // The ask sits 0.02 above the bid and the mark halfway between, hence its third decimal. Sizes
    // are round lots from 100 to 5000. The comma goes before every element but the first, which
    // keeps the array valid JSON.
    fmt::format_to(std::back_inserter(out),
                   R"({}{{"symbol":"{}","bid":{:.2f},"ask":{:.2f},"markPrice":{:.3f},"bidSize":{},)"
                   R"("askSize":{},"date":{}}})",
                   i ? "," : "", kSymbols[s], bid, bid + 0.02, bid + 0.01, 100 * (1 + r.below(50)),
                   100 * (1 + r.below(50)), kEpochMs + static_cast<std::int64_t>(r.below(3600000)));
  }
  out += "]}";
}

inline void trade_list(std::string& out, Random& r) {
  const std::size_t n = 1 + r.below(6);
  out += R"({"type":"TRADE","body":[)";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t s = r.below(kSymbolCount);
    // The direction is -1, 0 or 1. The draw becomes an int before 1 is subtracted, because an
    // unsigned 0 - 1 would wrap to a huge number.
    fmt::format_to(std::back_inserter(out),
                   R"({}{{"symbol":"{}","last":{:.2f},"volume":{},"quantity":{},"time":{},"lastDirection":{}}})",
                   i ? "," : "", kSymbols[s], r.price(base_price(s)), 1000000 + r.below(9000000),
                   1 + r.below(500), kEpochMs + static_cast<std::int64_t>(r.below(3600000)),
                   static_cast<int>(r.below(3)) - 1);
  }
  out += "]}";
}

// The prices hang on the symbol alone, so a repeated summary differs only in quantity. High and
// low are 1.02 and 0.98 times the base, the same band that Random::price draws from.
inline void summary_list(std::string& out, Random& r) {
  const std::size_t s = r.below(kSymbolCount);
  const double p = base_price(s);
  fmt::format_to(std::back_inserter(out),
                 R"({{"type":"SUMMARY","body":[{{"symbol":"{}","dayHigh":{:.2f},"dayLow":{:.2f},)"
                 R"("dayOpen":{:.2f},"dayClosePrice":{:.2f},"prevDayClose":{:.2f},"openInterest":0,"quantity":{}}}]}})",
                 kSymbols[s], p * 1.02, p * 0.98, p, p * 1.001, p * 0.995, r.below(100000));
}

inline void metrics(std::string& out, Random& r) {
  // Equity runs from 100000.00 to 104999.99; the balances and margins below are fixed shares of
  // it, while the profit and loss figures are drawn on their own and may be negative.
  const double equity = 100000.0 + static_cast<double>(r.below(500000)) / 100.0;
  fmt::format_to(std::back_inserter(out),
                 R"({{"type":"ACCOUNT_METRICS","accountId":"{}","body":{{"allMetrics":{{"availableFunds":{:.2f},)"
                 R"("openPl":{:.2f},"equity":{:.2f},"initialMargin":{:.2f},"maintenanceMargin":{:.2f},)"
                 R"("netLiquidation":{:.2f},"cashWithoutLoan":{:.2f},"stockBuyingPower":{:.2f},)"
                 R"("settledFunds":{:.2f},"dayClosedPl":{:.2f},"dayNetPl":{:.2f},"dayOpenPl":{:.2f}}}}}}})",
                 kAccount, equity * 0.8, static_cast<double>(r.below(20000)) - 10000.0, equity,
                 equity * 0.1, equity * 0.08, equity, equity * 0.5, equity * 3.2, equity * 0.45,
                 static_cast<double>(r.below(4000)) - 2000.0, static_cast<double>(r.below(4000)) - 2000.0,
                 static_cast<double>(r.below(4000)) - 2000.0);
}

// next_order belongs to the caller and grows across calls, so every order in the corpus has its
// own id and none is an update of an earlier one.
inline void orders(std::string& out, Random& r, std::size_t& next_order) {
  const std::size_t n = 1 + r.below(3);
  fmt::format_to(std::back_inserter(out), R"({{"type":"ORDERS","accountId":"{}","body":[)", kAccount);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t s = r.below(kSymbolCount);
    const std::size_t id = next_order++;
    const std::size_t legs = 1 + r.below(2);
    const double qty = static_cast<double>(100 * (1 + r.below(10)));
    const double price = r.price(base_price(s));
    // About one order in three is filled; status, finalStatus, filled and remaining quantity all
    // follow this flag, so they cannot contradict each other.
    const bool filled = r.below(3) == 0;
    // Only the order's own quantity carries a sign; filled, remaining and leg quantities stay
    // positive. modifiedTime starts 3600000 after the base while createdTime ends one short of
    // that, so an order is never modified before it is created. The client id holds a "|", the
    // character that also ends a length prefix.
    fmt::format_to(std::back_inserter(out),
                   R"({}{{"orderId":{},"orderCode":"{}","version":{},"clientOrderId":"web|{}",)"
                   R"("actionCode":"NEW","legCount":{},"type":"LIMIT","status":"{}","finalStatus":{},)"
                   R"("orderChainId":{},"quantity":{:.1f},"limitPrice":{:.2f},"filledQuantity":{:.1f},)"
                   R"("remainingQuantity":{:.1f},"timeInForce":"DAY","instruments":{{"{}":{{"id":{}}}}},)"
                   R"("createdTime":{},"modifiedTime":{},"legs":[)",
                   i ? "," : "", id, fmt::format("O{}", id), 1 + r.below(4), id, legs,
                   filled ? "COMPLETED" : "WORKING", filled ? "true" : "false", id, r.below(2) ? qty : -qty,
                   price, filled ? qty : 0.0, filled ? 0.0 : qty, kSymbols[s], 1000 + s,
                   kEpochMs + static_cast<std::int64_t>(r.below(3600000)),
                   kEpochMs + 3600000 + static_cast<std::int64_t>(r.below(3600000)));
    // A second leg takes the next symbol in the table, wrapping from index 39 to 0, so the two
    // legs always differ.
    for (std::size_t l = 0; l < legs; ++l) {
      fmt::format_to(std::back_inserter(out),
                     R"({}{{"instrument":"{}","positionEffect":"OPENING","price":{:.2f},"legRatio":1,)"
                     R"("quantity":{:.1f},"filledQuantity":{:.1f},"remainingQuantity":{:.1f},"averagePrice":{:.2f}}})",
                     l ? "," : "", kSymbols[(s + l) % kSymbolCount], price, qty, filled ? qty : 0.0,
                     filled ? 0.0 : qty, filled ? price : 0.0);
    }
    out += "]}";
  }
  out += "]}";
}

inline void positions(std::string& out, Random& r) {
  const std::size_t n = 1 + r.below(6);
  fmt::format_to(std::back_inserter(out), R"({{"type":"POSITIONS","accountId":"{}","body":[)", kAccount);
  for (std::size_t i = 0; i < n; ++i) {
    // Steps of 7 with a jitter of 0 to 2 keep the rows apart: row 0 picks from 0-2, row 1 from
    // 7-9, row 5 from 35-37. No symbol, and so no uid, appears twice in a list. More rows or a
    // larger jitter could break that.
    const std::size_t s = (i * 7 + r.below(3)) % kSymbolCount;
    const double qty = static_cast<double>(100 * (1 + r.below(20)));
    const double cost = qty * base_price(s);
    fmt::format_to(std::back_inserter(out),
                   R"({}{{"uid":"P-{}","accountId":"{}","positionKey":{{"instrumentId":"{}","positionCode":"PC{}"}},)"
                   R"("quantity":{:.1f},"cost":{:.2f},"costBasis":{:.2f},"openCost":{:.2f},"marginRate":0.25,)"
                   R"("time":{},"modifiedTime":{},"userLogin":"trader","takeProfit":null,"stopLoss":null,"symbol":"{}"}})",
                   i ? "," : "", s, kAccount, 1000 + s, s, qty, cost, cost, cost, kEpochMs, kEpochMs + 1000,
                   kSymbols[s]);
  }
  out += "]}";
}

inline void instruments(std::string& out, Random& r) {
  const std::size_t s = r.below(kSymbolCount);
  // The description holds an em dash and an e acute: lengths count UTF-16 units, not bytes.
  fmt::format_to(std::back_inserter(out),
                 R"({{"type":"INSTRUMENTS","body":[{{"id":{},"symbol":"{}","description":"{} Inc. {} ordinaire",)"
                 R"("type":"STOCK","subtype":"COMMON","currency":"USD","currencyPrecision":2,"precision":2,)"
                 R"("pipsSize":0.01,"quantityIncrement":1,"quantityPrecision":0,"priceIncrement":0.01,)"
                 R"("lotSize":1,"multiplier":1,"open":true,"tradingHours":"09:30-16:00 America/New_York",)"
                 R"("additionalFields":{{"exchange":"NASDAQ","isin":"US000000{:04}"}}}}]}})",
                 1000 + s, kSymbols[s], kSymbols[s], "\xE2\x80\x94 Soci\xC3\xA9t\xC3\xA9", s);
}

// Either form draws its id from the shared next_locate, so an update and an order never carry the
// same number.
inline void short_locate(std::string& out, Random& r, std::size_t& next_locate) {
  const std::size_t s = r.below(kSymbolCount);
  const std::size_t id = next_locate++;
  // The update has an object as its body and a quoted id such as "SL-1"; the order has an array
  // and a bare number. The rate's last digit is pasted after "0.0", giving 0.01 to 0.09.
  if (r.below(2) == 0) {
    fmt::format_to(std::back_inserter(out),
                   R"({{"type":"SHORT_LOCATE_UPDATE","accountId":"{}","body":{{"requestId":"SL-{}","symbol":"{}",)"
                   R"("requestedQuantity":{},"destination":"LOCATE1","status":"QUOTED","availableQuantity":{},)"
                   R"("ratePerShare":0.0{},"expirationTime":{},"createdTime":{}}}}})",
                   kAccount, id, kSymbols[s], 100 * (1 + r.below(10)), 100 * (1 + r.below(10)),
                   1 + r.below(9), kEpochMs + 60000, kEpochMs);
  } else {
    fmt::format_to(std::back_inserter(out),
                   R"({{"type":"SHORT_LOCATE_ORDER","accountId":"{}","body":[{{"orderId":{},"accountId":"{}",)"
                   R"("accountCode":"ACC1001","createdTime":{},"state":"LOCATE_OFFER_RECEIVED","symbol":"{}",)"
                   R"("requestedQuantity":500,"offerQuantity":500,"filledQuantity":0,"offerPrice":0.03,)"
                   R"("fillPrice":0,"totalPrice":15,"provider":"LOCATE1","expiresIn":{}}}]}})",
                   kAccount, id, kAccount, kEpochMs, kSymbols[s], kEpochMs + 60000);
  }
}

// Writes the length, a "|" and the text, with no separator after it: the next length starts right
// behind. A byte count would be too large for non-ASCII text: "— Société" is 13 bytes but 9 UTF-16
// units.
inline void append_sized(std::string& frame, std::string_view message) {
  fmt::format_to(std::back_inserter(frame), "{}|", vellix_core::dxtrade::types::utf16_length(message));
  frame += message;
}

}  // namespace corpus_detail

// `frame_count` frames (at least the opening one), the same for the same seed.
inline PushCorpus make_push_corpus(std::size_t frame_count, std::uint64_t seed) {
  using namespace corpus_detail;
  // Every draw comes from this one generator, so adding or removing a draw anywhere shifts all
  // that follow it for the same seed.
  Random r(seed);
  PushCorpus corpus;
  std::size_t next_order = 500000;
  std::size_t next_locate = 1;

  // One account id is a string and the other a number, so decoding meets both forms.
  std::vector<std::string> opening = {
      R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"ACC-1001","accountCode":"ACC1001","paperMoney":true,)"
      R"("cashType":"MARGIN","tradeAssetTypes":["STOCK","OPTION"],"currency":"USD"},"availableAccounts":[)"
      R"({"id":"ACC-1001","accountCode":"ACC1001","paperMoney":true,"cashType":"MARGIN","tradeAssetTypes":["STOCK","OPTION"],"currency":"USD"},)"
      R"({"id":1002,"accountCode":"ACC1002","paperMoney":false,"cashType":"CASH","tradeAssetTypes":["STOCK"],"currency":"USD"}]}})",
      R"({"type":"ZAVE_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"ACC-1001":{"STOCK":"SMART","OPTION":"SMART"}}}})",
      R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["LOCATE1","LOCATE2"]}})",
  };
  std::string first;
  // Framed but kept out of corpus.messages: it is not JSON, and the bare parse would throw on it.
  append_sized(first, "3f2a9c1e-0b7d-4e5f-8a6b-1c2d3e4f5a6b|30000|X|");
  for (const std::string& m : opening) {
    append_sized(first, m);
    corpus.messages.push_back(m);
  }
  corpus.frames.push_back(std::move(first));

  std::string message;
  // The opening frame counts, so a frame_count of 0 or 1 yields just that one. Heartbeats count
  // too.
  while (corpus.frames.size() < frame_count) {
    std::string frame;
    const std::size_t roll = r.below(100);
    if (roll == 0) {
      // Length 1 and the text "X"; like the tracking id, it adds nothing to corpus.messages.
      corpus.frames.push_back("1|X");  // heartbeat padding
      continue;
    }
    // Of 100 rolls, one is a heartbeat, 84 give one message, 10 give two and 5 give three.
    const std::size_t count = roll < 85 ? 1 : roll < 95 ? 2 : 3;
    for (std::size_t i = 0; i < count; ++i) {
      // The builders only append, so without this the previous message would remain in front of
      // the new one.
      message.clear();
      // Drawn per message, so one frame can mix kinds. The bounds are cumulative: 45% quotes, 25%
      // trades, 8% metrics, 8% orders, 6% positions, 2% instruments, 2% summaries and 4% short
      // locates.
      const std::size_t kind = r.below(100);
      if (kind < 45) {
        quote_list(message, r);
      } else if (kind < 70) {
        trade_list(message, r);
      } else if (kind < 78) {
        metrics(message, r);
      } else if (kind < 86) {
        orders(message, r, next_order);
      } else if (kind < 92) {
        positions(message, r);
      } else if (kind < 94) {
        instruments(message, r);
      } else if (kind < 96) {
        summary_list(message, r);
      } else {
        short_locate(message, r, next_locate);
      }
      append_sized(frame, message);
      corpus.messages.push_back(message);
    }
    corpus.frames.push_back(std::move(frame));
  }
  for (const std::string& f : corpus.frames) corpus.frame_bytes += f.size();
  return corpus;
}

}  // namespace vellix_bench
