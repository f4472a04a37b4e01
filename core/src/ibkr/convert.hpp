// What TWS reports, turned into the library's trading records: orders with their status,
// accounts, positions, symbol-search hits and instrument details. Pure functions: no I/O,
// no locks.
//
//   types::Order order = ibkr::types::order_from_ibkr(open_order, &latest_status);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"
#include "records/records.hpp"

namespace vellix_core::ibkr {
// The library's trading records, named apart from the conversions below.
namespace records = ::vellix_core::types;
}  // namespace vellix_core::ibkr

namespace vellix_core::ibkr::types {

// The order as the other broker reports it. `status`, when given, is the latest status item
// for the order: it sets the status text and the fill figures. `own_client_id`, when known,
// marks an order of any other client (TWS itself is client 0) as placed by another client.
[[nodiscard]] records::Order order_from_ibkr(const tws::OpenOrder& open,
                                             const tws::OrderStatus* status = nullptr,
                                             std::optional<std::int32_t> own_client_id = std::nullopt);

// TWS's status words in the shared vocabulary ("Submitted" -> "WORKING"); texts TWS may add
// later pass through upper-cased.
[[nodiscard]] std::string normalize_order_status(std::string_view status);

// An account id of the login; ids starting "DU" are paper accounts.
[[nodiscard]] records::Account account_from_ibkr(const std::string& account_id);

[[nodiscard]] records::Position position_from_ibkr(const tws::PositionRow& row);

[[nodiscard]] records::SymbolSuggest suggest_from_ibkr(const tws::ContractDescription& description);

[[nodiscard]] records::Instrument instrument_from_ibkr(const tws::ContractDetails& details);

// "STK" -> "Stock", ...; an unknown code X gives Other("X").
[[nodiscard]] std::string security_type_name(std::string_view code);

// A finite number written in decimal ("12.5", "-3", "+1e3"); none for anything else,
// surrounding spaces included.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

}  // namespace vellix_core::ibkr::types
