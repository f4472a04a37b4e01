// The market-data side of the DXtrade handle as pure builders and decoders: symbol search and
// its answer, instrument details, and the two subscription requests. The handle's
// search_symbol, get_instrument_info and subscribe_quotes (market_requests.cpp) send them.
//
//   search_url(base, "AT&T")        // base + "/api/suggest?text=AT%26T"
//   decode_suggestions(R"({"suggests":[{"id":1001,"name":"AAPL"}]})")   // one SymbolSuggest{"1001","AAPL"}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"
#include "base/result.hpp"

namespace vellix_core::dxtrade {

[[nodiscard]] std::string search_url(std::string_view base_url, std::string_view text);

// The platform's suggestion answer: an object whose `suggests` (missing or null: none) lists
// objects with `id` (any value, as text by the string-or-number rule), `name`, `description`
// and `type` (texts). Anything else, the answer not being JSON included, is an Error::Io
// "Failed to read JSON: {reader's or decoder's description}".
[[nodiscard]] Result<std::vector<types::SymbolSuggest>> decode_suggestions(std::string_view body);

// base + "/api/instruments/info?symbol=" + encoded symbol + the fixed
// "&timezoneOffset=-300&withExDividends=true" (the platform's own client sends New York's
// winter offset whatever the local zone).
[[nodiscard]] std::string instrument_info_url(std::string_view base_url, std::string_view symbol);

// The instrument details answer in the JSON form of Instrument; failures as decode_suggestions.
[[nodiscard]] Result<types::Instrument> decode_instrument_answer(std::string_view body);

// {"instruments":[..symbols..]}
[[nodiscard]] std::string instrument_subscription_body(const std::vector<std::string>& symbols);
// {"symbolsToAdd":[..symbols..],"symbolsToRemove":[]}
[[nodiscard]] std::string quote_subscription_body(const std::vector<std::string>& symbols);

}  // namespace vellix_core::dxtrade
