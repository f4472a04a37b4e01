// Encoders of the simple server messages; OPEN_ORDER lives in open_order.cpp.
#include "sim/tws/src/server_messages.hpp"

#include <fmt/format.h>

#include "sim/tws/src/fields.hpp"
#include "sim/tws/src/execution_time.hpp"
#include "sim/tws/src/versions.hpp"

namespace tws_sim {

// The one payload here without a leading message id: the client expects it as the first answer and
// reads it by position. Like the others it carries no length prefix, which Session::send adds
// through frame().
std::string handshake_reply(int version, std::string_view connection_time) {
  return FieldWriter().integer(version).text(connection_time).take();
}

// The fields are message id, message version, then the value. Clients read by position, so a field
// added, dropped or moved shifts everything after it.
std::string next_valid_id(long long order_id) {
  return FieldWriter().integer(out_id::next_valid_id).integer(1).integer(order_id).take();
}

// The list travels as one field: accounts A1 and A2 become "A1,A2", and no accounts give an empty
// field, not a missing one.
std::string managed_accounts(const std::vector<std::string>& accounts) {
  return FieldWriter()
      .integer(out_id::managed_accts)
      .integer(1)
      .text(fmt::format("{}", fmt::join(accounts, ",")))
      .take();
}

// Also carries notices that are not failures, such as the farm status lines sent after START_API.
// A request id of -1 means the message belongs to no request.
std::string error_message(int version, long long request_id, int code, std::string_view text) {
  FieldWriter w;
  w.integer(out_id::err_msg).integer(2).integer(request_id).integer(code).text(text);
  // The field is sent empty, not left out, because a client at this version reads it regardless.
  if (version >= ver::advanced_order_reject) w.empty();  // no advanced reject JSON
  return w.take();
}

// The contract part has a fixed shape, so the fields that matter only to derivatives are sent
// empty or zero. The exchange slot takes the primary exchange here, while contract_data sends
// both.
std::string position_data(const Position& p) {
  const Contract& c = p.contract;
  return FieldWriter()
      .integer(out_id::position_data)
      .integer(3)
      .text(p.account)
      .integer(c.con_id)
      .text(c.symbol)
      .text(c.sec_type)
      .empty()   // last trade date
      .number(0)  // strike
      .empty()   // right
      .empty()   // multiplier
      .text(c.primary_exchange)
      .text(c.currency)
      .text(c.local())
      .text(c.klass())
      .number(p.quantity)
      .number(p.average_cost)
      .take();
}

std::string position_end() { return FieldWriter().integer(out_id::position_end).integer(1).take(); }

std::string order_status(int version, const Order& o) {
  FieldWriter w;
  w.integer(out_id::order_status);
  if (version < ver::market_cap_price) w.integer(6);
  w.integer(o.order_id)
      .text(o.status)
      .number(o.filled)
      .number(o.remaining())
      .number(o.average_fill_price.value_or(0))
      .integer(o.perm_id)
      .integer(o.parent_id)
      .number(o.last_fill_price.value_or(0))
      .integer(o.client_id)
      .empty();  // why held
  if (version >= ver::market_cap_price) w.number(0);
  return w.take();
}

std::string open_order_end() { return FieldWriter().integer(out_id::open_order_end).integer(1).take(); }

// Builds a single row; a request with several tags or accounts needs one call per row, then
// account_summary_end with the same request id.
std::string account_summary(long long request_id, std::string_view account, const SummaryRow& row) {
  return FieldWriter()
      .integer(out_id::account_summary)
      .integer(1)
      .integer(request_id)
      .text(account)
      .text(row.tag)
      .text(row.value)
      .text(row.currency)
      .take();
}

std::string account_summary_end(long long request_id) {
  return FieldWriter().integer(out_id::account_summary_end).integer(1).integer(request_id).take();
}

std::string historical_data(long long request_id, std::string_view start, std::string_view end,
                            const std::vector<HistoryBar>& bars) {
  FieldWriter w;
  w.integer(out_id::historical_data).integer(request_id).text(start).text(end);
  w.integer(static_cast<long long>(bars.size()));
  for (const auto& b : bars) {
    w.text(b.date).number(b.open).number(b.high).number(b.low).number(b.close);
    w.number(b.volume).number(b.wap).integer(b.count);
  }
  return w.take();
}

// Has no message version field. An older client gets a shorter message: below both thresholds it
// ends after the daily figure.
std::string pnl(int version, long long request_id, const PnL& p) {
  FieldWriter w;
  w.integer(out_id::pnl).integer(request_id).number(p.daily);
  if (version >= ver::unrealized_pnl) w.number_or_unset(p.unrealized);
  if (version >= ver::realized_pnl) w.number_or_unset(p.realized);
  return w.take();
}

std::string pnl_single(int version, long long request_id, const PnlSingle& p) {
  FieldWriter w;
  w.integer(out_id::pnl_single).integer(request_id).number(p.position).number(p.daily);
  if (version >= ver::unrealized_pnl) w.number(p.unrealized);
  if (version >= ver::realized_pnl) w.number(p.realized);
  w.number(p.value);
  return w.take();
}

std::string execution_data(int version, long long request_id, const Execution& e) {
  const Contract& c = e.contract;
  FieldWriter w;
  w.integer(out_id::execution_data)
      .integer(request_id)
      .integer(e.order_id)
      .integer(c.con_id)
      .text(c.symbol)
      .text(c.sec_type)
      .empty()    // last trade date
      .number(0)  // strike
      .empty()    // right
      .empty()    // multiplier
      .text(execution_exchange(c))
      .text(c.currency)
      .text(c.local())
      .text(c.klass())
      .text(e.exec_id)
      .text(execution_time_text(e.unix_seconds))
      .text(e.account)
      .text(execution_exchange(c))
      .text(e.side)
      .number(e.shares)
      .number(e.price)
      .integer(e.perm_id)
      .integer(e.client_id)
      .integer(0)  // liquidation
      .number(e.cum_qty)
      .number(e.avg_price)
      .text(e.order_ref)
      .empty()     // ev rule
      .number(0)   // ev multiplier
      .empty()     // model code
      .integer(0);  // last liquidity
  if (version >= ver::pending_price_revision) w.flag(false);
  return w.take();
}

std::string execution_data_end(long long request_id) {
  return FieldWriter().integer(out_id::execution_data_end).integer(1).integer(request_id).take();
}

std::string commission_report(const Execution& e) {
  return FieldWriter()
      .integer(out_id::commission_report)
      .integer(1)
      .text(e.exec_id)
      .number(0)
      .text(e.contract.currency)
      .number_or_unset(e.realized)
      .number_or_unset(std::nullopt)  // yield
      .integer(0)                      // yield redemption date
      .take();
}

// The client learns where rows end from the counts alone, so each count must match what follows
// it. Below bond_issuer_id, two matches with 2 and 0 derivative types make 3 + (5 + 1 + 2) + (5 +
// 1 + 0) = 17 fields; from that version on each row has two more, 21 in all.
std::string symbol_samples(int version, long long request_id, const std::vector<Contract>& matches) {
  FieldWriter w;
  w.integer(out_id::symbol_samples).integer(request_id).integer(static_cast<long long>(matches.size()));
  for (const Contract& c : matches) {
    w.integer(c.con_id).text(c.symbol).text(c.sec_type).text(c.primary_exchange).text(c.currency);
    w.integer(static_cast<long long>(c.deriv_sec_types.size()));
    for (const auto& t : c.deriv_sec_types) w.text(t);
    if (version >= ver::bond_issuer_id) w.text(c.description).text(c.issuer_id);
  }
  return w.take();
}

std::string contract_data(int version, long long request_id, const Contract& c) {
  FieldWriter w;
  w.integer(out_id::contract_data);
  if (version < ver::size_rules) w.integer(8);
  w.integer(request_id)
      .text(c.symbol)
      .text(c.sec_type)
      .empty()    // last trade date
      .number(0)  // strike
      .empty()    // right
      .text(c.exchange)
      .text(c.currency)
      .text(c.local())
      .text(c.klass())  // market name
      .text(c.klass())
      .integer(c.con_id)
      .number(c.min_tick);
  if (version >= ver::md_size_multiplier && version < ver::size_rules) w.integer(1);
  w.empty()  // multiplier
      .text(c.order_types)
      .text(c.valid_exchanges)
      .integer(1)  // price magnifier
      .integer(0)  // underlying contract id
      .text(c.description)
      .text(c.primary_exchange)
      .empty()  // contract month
      .text(c.industry)
      .text(c.category)
      .text(c.subcategory)
      .text(c.time_zone)
      .text(c.trading_hours)
      .text(c.liquid_hours)
      .empty()     // ev rule
      .integer(0)  // ev multiplier
      .integer(0);  // sec id list
  if (version >= ver::agg_group) w.integer(1);
  if (version >= ver::underlying_info) w.empty().empty();
  if (version >= ver::market_rules) w.text(c.market_rule_ids);
  if (version >= ver::real_expiration_date) w.empty();
  if (version >= ver::stock_type) w.text(c.stock_type);
  if (version == ver::fractional_size_support) w.number(c.size_increment);  // size min tick
  // minSize, sizeIncrement, suggestedSizeIncrement
  if (version >= ver::size_rules) w.number(c.size_increment).number(c.size_increment).number(c.size_increment);
  return w.take();
}

// Closes the contract_data messages of a request; with no match it can be the whole answer.
std::string contract_data_end(long long request_id) {
  return FieldWriter().integer(out_id::contract_data_end).integer(1).integer(request_id).take();
}

std::string current_time(long long unix_seconds) {
  return FieldWriter().integer(out_id::current_time).integer(1).integer(unix_seconds).take();
}

// Message versions as TWS sends them today: 6 for the ticks, 1 for MARKET_DATA_TYPE.
std::string tick_message(long long request_id, const Tick& t) {
  // For request 7, a price tick of type 1 becomes the fields 1, 6, 7, 1, price, size, 0, whereas a
  // size tick of type 0 becomes 2, 6, 7, 0, size.
  FieldWriter w;
  switch (t.kind) {
    case Tick::Kind::price:
      // The size rides along; attribute mask 0 (not auto-executable, not past limit, not pre-open).
      w.integer(out_id::tick_price).integer(6).integer(request_id).integer(t.tick_type).number(t.price);
      w.number(t.size).integer(0);
      break;
    case Tick::Kind::size:
      w.integer(out_id::tick_size).integer(6).integer(request_id).integer(t.tick_type).number(t.size);
      break;
    // The value is sent as the text it is held in, without number formatting.
    case Tick::Kind::text:
      w.integer(out_id::tick_string).integer(6).integer(request_id).integer(t.tick_type).text(t.text);
      break;
  }
  return w.take();
}

// Goes without a message version, unlike the tick messages: the request id follows the message id
// directly.
std::string tick_req_params(long long request_id, double min_tick) {
  // The BBO exchange and snapshot permissions seen in public ticker printouts.
  return FieldWriter().integer(out_id::tick_req_params).integer(request_id).number(min_tick).text("9c0001").integer(3).take();
}

std::string market_data_type(long long request_id, int type) {
  return FieldWriter().integer(out_id::market_data_type).integer(1).integer(request_id).integer(type).take();
}

}  // namespace tws_sim
