// Account messages: MANAGED_ACCTS, POSITION_DATA, ACCOUNT_SUMMARY, PNL, PNL_SINGLE and
// CURRENT_TIME (the heartbeat's answer).
#include "ibkr/tws/decoders.hpp"

namespace vellix_core::ibkr::tws::decode {

ManagedAccounts managed_accounts(FieldReader& r) {
  ManagedAccounts m;
  r.skip("msgId");
  message_version(r, 1);
  // split_list drops empty pieces, so "A,B," gives two accounts and a trailing comma adds no blank
  // one.
  m.accounts = split_list(r.view("accountsList"), ',');
  return m;
}

PositionRow position(FieldReader& r) {
  PositionRow p;
  r.skip("msgId");
  const int version = message_version(r, 1);
  p.account = r.text("account");
  p.contract = contract_fields(r, version >= 2 ? TradingClass::read : TradingClass::absent);
  p.position = r.decimal("position");
  if (version >= 3) p.avg_cost = r.number("avgCost");
  return p;
}

AccountSummary account_summary(FieldReader& r) {
  AccountSummary m;
  r.skip("msgId");
  message_version(r, 1);
  m.req_id = r.int32("reqId");
  m.row.account = r.text("account");
  m.row.tag = r.text("tag");
  m.row.value = r.text("value");
  m.row.currency = r.text("currency");
  return m;
}

// This layout has no message version: reqId comes right after the id, so calling message_version()
// here would consume it.
PnlData pnl(FieldReader& r) {
  PnlData m;
  r.skip("msgId");
  m.req_id = r.int32("reqId");
  // An unset daily figure becomes 0.0, while the two below stay empty when unset.
  m.pnl.daily_pnl = r.number("dailyPnL");
  m.pnl.unrealized_pnl = r.number_or_unset("unrealizedPnL");
  m.pnl.realized_pnl = r.number_or_unset("realizedPnL");
  return m;
}

// Every version this client speaks has the unrealized and realized figures (129, 135).
PnlSingleData pnl_single(FieldReader& r) {
  PnlSingleData m;
  r.skip("msgId");
  m.req_id = r.int32("reqId");
  m.pnl.position = r.decimal("pos");
  m.pnl.daily_pnl = r.number_or_unset("dailyPnL");
  m.pnl.unrealized_pnl = r.number_or_unset("unrealizedPnL");
  m.pnl.realized_pnl = r.number_or_unset("realizedPnL");
  m.pnl.value = r.number_or_unset("value");
  return m;
}

CurrentTime current_time(FieldReader& r) {
  CurrentTime m;
  r.skip("msgId");
  message_version(r, 1);
  m.unix_seconds = r.int64("time");
  return m;
}

}  // namespace vellix_core::ibkr::tws::decode
