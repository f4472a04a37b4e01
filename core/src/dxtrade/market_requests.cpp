// Symbol search, instrument details and subscriptions: addresses, bodies, answer decoding and
// the handle operations that send them.
#include "dxtrade/market_requests.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/auth.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/request_answer.hpp"
#include "dxtrade/session.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "records/records_json.hpp"

namespace vellix_core::dxtrade {

namespace {

namespace bj = boost::json;
using platform::HttpMethod;
using platform::JsonPath;

Error unreadable(const Error& why) {
  return Error::io(fmt::format("Failed to read JSON: {}", why.text()), Error::Cause::malformed);
}

// Keeps order and duplicates: two symbols give ["EURUSD","GBPUSD"], an empty list gives []. The
// quotes come from append_json_string, so symbols must be passed in raw.
void append_symbol_list(std::string& out, const std::vector<std::string>& symbols) {
  out += '[';
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) out += ',';
    platform::append_json_string(out, symbols[i]);
  }
  out += ']';
}

Result<types::SymbolSuggest> decode_suggestion(const bj::value& value, const JsonPath& where) {
  auto object = platform::expect_object(value, where);
  if (!object) return std::move(object).error();
  platform::MemberReader r(**object, where);
  types::SymbolSuggest suggest;
  suggest.id = types::string_or_number(r.find("id"));
  r.text("name", suggest.name);
  r.text("description", suggest.description);
  r.text("type", suggest.type);
  // The text() calls above report no failure themselves; the reader holds it until it is asked
  // here, so this check must stay after the last read.
  if (auto failure = r.take_error()) return std::move(*failure);
  return suggest;
}

}  // namespace

std::string search_url(std::string_view base_url, std::string_view text) {
  return fmt::format("{}/api/suggest?text={}", base_url, auth::percent_encode_query_value(text));
}

Result<std::vector<types::SymbolSuggest>> decode_suggestions(std::string_view body) {
  auto answer = platform::read_json(body);
  if (!answer) return unreadable(answer.error());
  const JsonPath root = JsonPath::root("SuggestResponse");
  // `object` and `list` refer to memory owned by `answer`, which therefore has to live until the
  // loop is done.
  auto object = platform::expect_object(*answer, root);
  if (!object) return unreadable(object.error());

  std::vector<types::SymbolSuggest> suggestions;
  const bj::value* list = platform::MemberReader(**object, root).find("suggests");
  // A missing "suggests" member means no matches and is no error; a member of another type than an
  // array is one.
  if (list == nullptr) return suggestions;
  const JsonPath where = root.member("suggests");
  if (!list->is_array()) return unreadable(platform::type_error(where, "a sequence", *list));
  suggestions.reserve(list->get_array().size());
  std::size_t i = 0;
  for (const bj::value& item : list->get_array()) {
    // The path gets the index before it is raised, so a failure in the third item is reported at
    // index 2.
    auto suggest = decode_suggestion(item, where.index(i++));
    // One unreadable item fails the whole answer; the suggestions decoded before it are dropped.
    if (!suggest) return unreadable(suggest.error());
    suggestions.push_back(std::move(*suggest));
  }
  return suggestions;
}

std::string instrument_info_url(std::string_view base_url, std::string_view symbol) {
  return fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                     base_url, auth::percent_encode_query_value(symbol));
}

Result<types::Instrument> decode_instrument_answer(std::string_view body) {
  auto answer = platform::read_json(body);
  if (!answer) return unreadable(answer.error());
  auto instrument = types::decode_instrument(*answer);
  if (!instrument) return unreadable(instrument.error());
  return std::move(*instrument);
}

std::string instrument_subscription_body(const std::vector<std::string>& symbols) {
  std::string body = "{\"instruments\":";
  append_symbol_list(body, symbols);
  body += '}';
  return body;
}

// One symbol gives {"symbolsToAdd":["EURUSD"],"symbolsToRemove":[]}. The second list is fixed as
// empty, so this body can only add symbols.
std::string quote_subscription_body(const std::vector<std::string>& symbols) {
  std::string body = "{\"symbolsToAdd\":";
  append_symbol_list(body, symbols);
  body += ",\"symbolsToRemove\":[]}";
  return body;
}

Result<std::vector<types::SymbolSuggest>> DxTradeHandle::search_symbol(const std::string& text) {
  platform::HttpOutcome outcome =
      http_.send({HttpMethod::Get, search_url(base_url_, text), auth_headers(), std::nullopt});
  if (!outcome.ok()) return request_error(http_, outcome);
  return decode_suggestions(outcome.response().body);
}

Result<types::Instrument> DxTradeHandle::get_instrument_info(const std::string& symbol) {
  platform::HttpOutcome outcome = http_.send(
      {HttpMethod::Get, instrument_info_url(base_url_, symbol), auth_headers(), std::nullopt});
  if (!outcome.ok()) return request_error(http_, outcome);
  return decode_instrument_answer(outcome.response().body);
}

// The list is not checked for being empty: both requests are then still sent, each with [].
Result<void> DxTradeHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  // Two independent requests: a refused instrument subscription does not stop the quotes.
  const std::string instruments_url = base_url_ + "/api/instruments/subscribeInstrumentSymbols";
  const std::string instruments_body = instrument_subscription_body(symbols);
  if (debug_enabled()) debug::print_line("[instruments] PUT {} body={}", instruments_url, instruments_body);
  const platform::HttpOutcome instruments =
      http_.send({HttpMethod::Put, instruments_url, auth_headers(), instruments_body});
  if (debug_enabled()) {
    if (instruments.ok()) {
      debug::print_line("[instruments] subscribe response: {}",
                        debug::cut_chars(answer_text(instruments.response().body), 500));
    } else {
      debug::print_line("[instruments] subscribe failed: {}", instruments.description());
    }
  }

  const std::string quotes_url = base_url_ + "/api/marketdata";
  const std::string quotes_body = quote_subscription_body(symbols);
  if (debug_enabled()) debug::print_line("[quotes] PUT {} body={}", quotes_url, quotes_body);
  const platform::HttpOutcome quotes =
      http_.send({HttpMethod::Put, quotes_url, auth_headers(), quotes_body});
  if (debug_enabled()) {
    if (quotes.ok()) {
      debug::print_line("[quotes] marketdata subscribe response: {}",
                        debug::cut_chars(answer_text(quotes.response().body), 500));
    } else {
      debug::print_line("[quotes] marketdata subscribe failed: {}", quotes.description());
    }
  }
  // Reached whatever the two outcomes were; they show only in the debug lines, so ok here means
  // that both requests were tried.
  return ok();
}

}  // namespace vellix_core::dxtrade
