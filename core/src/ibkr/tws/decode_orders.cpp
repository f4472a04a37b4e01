// Order messages: OPEN_ORDER, ORDER_STATUS, EXECUTION_DATA, COMMISSION_REPORT.
//
// Every version gate below the oldest server this client accepts is always on and is not
// written out; only the gates inside the offered range are.
#include <string_view>

#include "ibkr/tws/decoders.hpp"
#include "ibkr/tws/versions.hpp"

namespace vellix_core::ibkr::tws::decode {
namespace {

// Both spellings, with and without the space, are accepted. A miss here would leave five fields
// unread and put the condition count in the wrong place.
bool is_peg_bench(std::string_view order_type) {
  return order_type == "PEG BENCH" || order_type == "PEGBENCH";
}

// Conditions carry a type number and then that type's own fields; an unknown type has no
// known length, so nothing after it could be read.
void skip_condition(FieldReader& r) {
  const std::int32_t type = r.int32("conditionType");
  // Accepts 1 and 3 to 7. A type of 2 is refused like any other unknown number, and so is the 0
  // that an empty or failed read returns.
  if (type != 1 && (type < 3 || type > 7)) {
    // When the type could not be read, the reader already has its error and there is nothing to
    // add.
    if (r.ok()) r.fail("conditionType", "unknown order condition type " + std::to_string(type));
    return;
  }
  // Present for all the accepted types, ahead of the fields that differ.
  r.skip("conditionConnector");
  switch (type) {
    case 1:  // price
      r.boolean("conditionIsMore");
      // Skipped as raw text, because the value's form depends on the condition type and nothing
      // here uses it.
      r.skip("conditionValue");
      r.int32("conditionConId");
      r.skip("conditionExchange");
      r.int32("conditionTriggerMethod");
      break;
    case 3:  // time
    case 4:  // margin
      r.boolean("conditionIsMore");
      r.skip("conditionValue");
      break;
    case 5:  // execution
      r.skip("conditionSecType");
      r.skip("conditionExchange");
      r.skip("conditionSymbol");
      break;
    case 6:  // volume
    case 7:  // percent change
      r.boolean("conditionIsMore");
      r.skip("conditionValue");
      r.int32("conditionConId");
      r.skip("conditionExchange");
      break;
  }
}

void read_vol_and_delta_neutral(FieldReader& r) {
  r.number_or_unset("volatility");
  r.int32_or_unset("volatilityType");
  // Kept because it decides whether the eight fields below were sent, while deltaNeutralAuxPrice
  // comes in between and is there either way. The view refers to the reader's field text, so later
  // reads do not disturb it.
  const std::string_view delta_neutral_type = r.view("deltaNeutralOrderType");
  r.number_or_unset("deltaNeutralAuxPrice");
  if (!delta_neutral_type.empty()) {
    r.int32("deltaNeutralConId");
    r.skip("deltaNeutralSettlingFirm");
    r.skip("deltaNeutralClearingAccount");
    r.skip("deltaNeutralClearingIntent");
    r.skip("deltaNeutralOpenClose");
    r.boolean("deltaNeutralShortSale");
    r.int32("deltaNeutralShortSaleSlot");
    r.skip("deltaNeutralDesignatedLocation");
  }
  r.boolean("continuousUpdate");
  r.int32_or_unset("referencePriceType");
}

// Three lists in a row, each with its own count: the legs, the per-leg prices and the routing
// parameters. An empty count reads as 0, and the next list's count then follows directly.
void read_combo_legs(FieldReader& r) {
  r.skip("comboLegsDescrip");
  // The 8 must match the number of reads in the loop. With it, two legs are accepted only if at
  // least 16 fields are left.
  const auto legs = r.count("comboLegsCount", 8);
  for (std::size_t i = 0; i < legs; ++i) {
    r.int32("comboLegConId");
    r.int32("comboLegRatio");
    r.skip("comboLegAction");
    r.skip("comboLegExchange");
    r.int32("comboLegOpenClose");
    r.int32("comboLegShortSaleSlot");
    r.skip("comboLegDesignatedLocation");
    r.int32("comboLegExemptCode");
  }
  // The prices are counted separately from the legs, so do not reuse `legs` here.
  const auto prices = r.count("orderComboLegsCount", 1);
  for (std::size_t i = 0; i < prices; ++i) r.number_or_unset("orderComboLegPrice");
  const auto params = r.count("smartComboRoutingParamsCount", 2);
  for (std::size_t i = 0; i < params; ++i) {
    r.skip("smartComboRoutingParamTag");
    r.skip("smartComboRoutingParamValue");
  }
}

void read_scale(FieldReader& r) {
  r.int32_or_unset("scaleInitLevelSize");
  r.int32_or_unset("scaleSubsLevelSize");
  const auto increment = r.number_or_unset("scalePriceIncrement");
  // The seven fields below are on the wire only for a positive increment. An unset increment or 0
  // ends the group here, and the next field belongs to hedgeType.
  if (increment && *increment > 0.0) {
    r.number_or_unset("scalePriceAdjustValue");
    r.int32_or_unset("scalePriceAdjustInterval");
    r.number_or_unset("scaleProfitOffset");
    r.boolean("scaleAutoReset");
    r.int32_or_unset("scaleInitPosition");
    r.int32_or_unset("scaleInitFillQty");
    r.boolean("scaleRandomPercent");
  }
}

// Fills the three kinds of state the client keeps: status, commission with its currency, and
// warning text. The rest is passed over in its place.
void read_what_if_and_state(FieldReader& r, OrderState& state) {
  r.boolean("whatIf");
  state.status = r.text("status");
  // These nine margin and equity figures are skipped without parsing, so unusual text in them
  // cannot fail the order.
  r.skip("initMarginBefore");
  r.skip("maintMarginBefore");
  r.skip("equityWithLoanBefore");
  r.skip("initMarginChange");
  r.skip("maintMarginChange");
  r.skip("equityWithLoanChange");
  r.skip("initMarginAfter");
  r.skip("maintMarginAfter");
  r.skip("equityWithLoanAfter");
  // Stays empty when the server sends no figure, so an unknown commission is not taken for 0.
  state.commission = r.number_or_unset("commission");
  r.number_or_unset("minCommission");
  r.number_or_unset("maxCommission");
  state.commission_currency = r.text("commissionCurrency");
  state.warning_text = r.text("warningText");
}

void read_peg_conditions_adjusted(FieldReader& r, Order& o) {
  const std::string_view order_type = o.order_type;
  if (is_peg_bench(order_type)) {
    r.int32("referenceContractId");
    r.boolean("isPeggedChangeAmountDecrease");
    r.number("peggedChangeAmount");
    r.number("referenceChangeAmount");
    r.skip("referenceExchangeId");
  }
  const auto conditions = r.count("conditionsCount", 3);
  for (std::size_t i = 0; i < conditions && r.ok(); ++i) skip_condition(r);
  if (conditions > 0) {
    r.boolean("conditionsIgnoreRth");
    r.boolean("conditionsCancelOrder");
  }
  r.skip("adjustedOrderType");
  r.number_or_unset("triggerPrice");
  // The stop as TWS now holds it; the earlier field may still carry the initial one.
  if (auto stop = r.number_or_unset("trailStopPrice")) o.trail_stop_price = stop;
  o.lmt_price_offset = r.number_or_unset("lmtPriceOffset");
  r.number_or_unset("adjustedStopPrice");
  r.number_or_unset("adjustedStopLimitPrice");
  r.number_or_unset("adjustedTrailingAmount");
  r.int32("adjustableTrailingUnit");
}

}  // namespace

OpenOrder open_order(FieldReader& r, int version) {
  OpenOrder m;
  Order& o = m.order;
  r.skip("msgId");
  m.order_id = o.order_id = r.int32("orderId");
  m.contract = contract_fields(r, TradingClass::read);
  o.action = r.text("action");
  o.total_quantity = r.decimal("totalQuantity");
  o.order_type = r.text("orderType");
  o.lmt_price = r.number_or_unset("lmtPrice");
  o.aux_price = r.number_or_unset("auxPrice");
  o.tif = r.text("tif");
  o.oca_group = r.text("ocaGroup");
  o.account = r.text("account");
  o.open_close = r.text("openClose");
  o.origin = r.int32("origin");
  o.order_ref = r.text("orderRef");
  o.client_id = r.int32("clientId");
  o.perm_id = r.int64("permId");
  o.outside_rth = r.boolean("outsideRth");
  o.hidden = r.boolean("hidden");
  r.number("discretionaryAmt");
  o.good_after_time = r.text("goodAfterTime");
  r.skip("sharesAllocation");
  r.skip("faGroup");
  r.skip("faMethod");
  r.skip("faPercentage");
  r.skip("faProfile");  // dropped from the wire only at 177, above this client's range
  r.skip("modelCode");
  o.good_till_date = r.text("goodTillDate");
  r.skip("rule80A");
  r.number_or_unset("percentOffset");
  r.skip("settlingFirm");
  r.int32("shortSaleSlot");
  r.skip("designatedLocation");
  r.int32("exemptCode");
  r.int32("auctionStrategy");
  r.number_or_unset("startingPrice");
  r.number_or_unset("stockRefPrice");
  r.number_or_unset("delta");
  r.number_or_unset("stockRangeLower");
  r.number_or_unset("stockRangeUpper");
  r.int32_or_unset("displaySize");
  r.boolean("blockOrder");
  r.boolean("sweepToFill");
  r.boolean("allOrNone");
  r.int32_or_unset("minQty");
  o.oca_type = r.int32("ocaType");
  r.boolean("eTradeOnly");
  r.boolean("firmQuoteOnly");
  r.number_or_unset("nbboPriceCap");
  o.parent_id = r.int32("parentId");
  r.int32("triggerMethod");
  read_vol_and_delta_neutral(r);
  o.trail_stop_price = r.number_or_unset("trailStopPrice");
  o.trailing_percent = r.number_or_unset("trailingPercent");
  r.number_or_unset("basisPoints");
  r.int32_or_unset("basisPointsType");
  read_combo_legs(r);
  read_scale(r);
  if (!r.view("hedgeType").empty()) r.skip("hedgeParam");
  r.boolean("optOutSmartRouting");
  r.skip("clearingAccount");
  r.skip("clearingIntent");
  r.boolean("notHeld");
  if (r.boolean("deltaNeutralContractPresent")) {
    r.int32("deltaNeutralContractConId");
    r.number("deltaNeutralContractDelta");
    r.number("deltaNeutralContractPrice");
  }
  if (!r.view("algoStrategy").empty()) {
    const auto params = r.count("algoParamsCount", 2);
    for (std::size_t i = 0; i < params; ++i) {
      r.skip("algoParamTag");
      r.skip("algoParamValue");
    }
  }
  r.boolean("solicited");
  read_what_if_and_state(r, m.state);
  r.boolean("randomizeSize");
  r.boolean("randomizePrice");
  read_peg_conditions_adjusted(r, o);
  r.skip("softDollarTierName");
  r.skip("softDollarTierValue");
  r.skip("softDollarTierDisplayName");
  r.number_or_unset("cashQty");
  r.boolean("dontUseAutoPriceForHedge");
  r.boolean("isOmsContainer");
  r.boolean("discretionaryUpToLimitPrice");
  r.boolean("usePriceMgmtAlgo");
  if (version >= versions::kDuration) r.int32_or_unset("duration");
  if (version >= versions::kPostToAts) r.int32_or_unset("postToAts");
  if (version >= versions::kAutoCancelParent) r.boolean("autoCancelParent");
  if (version >= versions::kPegBestPegMidOffsets) {
    r.int32_or_unset("minTradeQty");
    r.int32_or_unset("minCompeteSize");
    r.number_or_unset("competeAgainstBestOffset");
    r.number_or_unset("midOffsetAtWhole");
    r.number_or_unset("midOffsetAtHalf");
  }
  return m;
}

// The layout is the same at all accepted versions, so the parameter goes unused. It has no message
// version field either.
OrderStatus order_status(FieldReader& r, int /*version*/) {
  OrderStatus s;
  r.skip("msgId");
  s.order_id = r.int32("orderId");
  s.status = r.text("status");
  // Quantities go through decimal(), which accepts fractions and turns an unset value into 0.0.
  s.filled = r.decimal("filled");
  s.remaining = r.decimal("remaining");
  s.avg_fill_price = r.number("avgFillPrice");
  s.perm_id = r.int64("permId");
  s.parent_id = r.int32("parentId");
  s.last_fill_price = r.number("lastFillPrice");
  s.client_id = r.int32("clientId");
  s.why_held = r.text("whyHeld");
  s.mkt_cap_price = r.number_or_unset("mktCapPrice");
  return s;
}

Execution execution(FieldReader& r, int /*version*/) {
  Execution e;
  r.skip("msgId");
  e.req_id = r.int32("reqId");
  e.order_id = r.int32("orderId");
  e.contract = contract_fields(r, TradingClass::read);
  e.exec_id = r.text("execId");
  e.time = r.text("time");
  e.account = r.text("acctNumber");
  e.exchange = r.text("executionExchange");
  e.side = r.text("side");
  e.shares = r.decimal("shares");
  e.price = r.number("price");
  e.perm_id = r.int64("permId");
  e.client_id = r.int32("clientId");
  r.int32("liquidation");
  e.cum_qty = r.decimal("cumQty");
  e.avg_price = r.number("avgPrice");
  e.order_ref = r.text("orderRef");
  r.skip("evRule");
  r.number_or_unset("evMultiplier");
  r.skip("modelCode");
  r.int32("lastLiquidity");
  return e;
}

// Unlike the other three order messages, this one carries a message version after its id.
CommissionReport commission_report(FieldReader& r) {
  CommissionReport c;
  r.skip("msgId");
  message_version(r, 1);
  c.exec_id = r.text("execId");
  c.commission = r.number_or_unset("commission");
  c.currency = r.text("currency");
  // Stays empty when the server sends no figure, which keeps "not known" apart from a result of 0.
  c.realized_pnl = r.number_or_unset("realizedPNL");
  r.number_or_unset("yield");
  r.int32("yieldRedemptionDate");
  return c;
}

}  // namespace vellix_core::ibkr::tws::decode
