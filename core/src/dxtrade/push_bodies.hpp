// The bodies of the push messages as wire records: one decoder per message type, each
// reading straight from the parsed value. A failure names the body and the place in it
// ("AccountsBody.availableAccounts[1]: ..."); the dispatch then keeps the envelope as it came.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "base/result.hpp"
#include "dxtrade/push_message.hpp"

namespace vellix_core::dxtrade::types {

// ACCOUNTS: the available accounts and the current one.
Result<message::Accounts> decode_accounts_body(const boost::json::value& body);
// ACCOUNT_SWITCHED: the account now current; empty when the body names none.
std::string switched_account_id(const boost::json::value& body);
// ACCOUNT_METRICS: absent when `allMetrics` is missing or null.
Result<std::optional<::vellix_core::types::AccountMetrics>> decode_metrics_body(const boost::json::value& body);
// ORDERS, completed with what the platform leaves out (`account_id` among it); all or nothing.
Result<std::vector<Order>> decode_orders_body(const boost::json::value& body, const std::string& account_id);
// POSITIONS and INSTRUMENTS: all or nothing.
Result<std::vector<Position>> decode_positions_body(const boost::json::value& body);
Result<std::vector<Instrument>> decode_instruments_body(const boost::json::value& body);
// QUOTE and TRADE as PriceQuotes; an element without symbol is checked, then dropped.
Result<std::vector<PriceQuote>> decode_quotes_body(const boost::json::value& body);
Result<std::vector<PriceQuote>> decode_trades_body(const boost::json::value& body);
// SUMMARY: checked only, since none of its figures fits a PriceQuote.
std::optional<Error> check_summaries_body(const boost::json::value& body);
// SHORT_LOCATE_DESTINATIONS: the destination codes.
Result<std::vector<std::string>> decode_destinations_body(const boost::json::value& body);
// ZAVE_DEFAULT_BROKERAGE_ROUTING: account -> asset type -> route.
Result<broker::event::RouteMap> decode_routes_body(const boost::json::value& body);

}  // namespace vellix_core::dxtrade::types
