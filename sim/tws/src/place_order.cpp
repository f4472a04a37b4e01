// PLACE_ORDER: every field a client writes for the negotiated version, read in order. Only
// the fields the stand-in acts on are kept; the rest are read so that their count and kind
// are checked. Each section of the layout has its own reader, in wire order.
#include <cmath>

#include <fmt/format.h>

#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/versions.hpp"

namespace tws_sim {
namespace {

// Reads a count followed by that many tag and value pairs. A count outside 0..1000 is reported and
// no pair is read; a count of 3 reads six more fields unless r.more() turns false first.
void read_tag_values(FieldReader& r, std::string_view what) {
  const long long count = r.integer(what, true);
  if (count < 0 || count > 1000) {
    r.violation(fmt::format("field {} is out of range: {}", what, count));
    return;
  }
  for (long long i = 0; i < count && r.more(); ++i) {
    r.text("tag");
    r.text("value");
  }
}

// The symbol, exchange and currency are kept alongside secType, which later decides whether combo
// legs follow. The results of the bare reads are dropped, but the calls must stay: each one moves
// the reader past its field.
void read_contract(FieldReader& r, PlaceOrderRequest& p) {
  p.con_id = r.integer("conId");
  p.symbol = r.text("symbol");
  p.sec_type = r.text("secType");
  r.text("lastTradeDateOrContractMonth");
  r.number("strike");
  r.text("right");
  r.text("multiplier");
  p.exchange = r.text("exchange");
  p.primary_exchange = r.text("primaryExchange");
  p.currency = r.text("currency");
  r.text("localSymbol");
  r.text("tradingClass");
  r.text("secIdType");
  r.text("secId");
}

// Clients write an unset price either empty or as max double; both mean absent here.
std::optional<double> price_or_unset(std::optional<double> value) {
  if (value && *value >= unset_double) return std::nullopt;
  return value;
}

void read_main_order_fields(FieldReader& r, PlaceOrderRequest& p) {
  p.action = r.text("action");
  p.quantity = r.number("totalQuantity", true);
  p.order_type = r.text("orderType");
  p.limit_price = price_or_unset(r.number("lmtPrice"));
  p.aux_price = price_or_unset(r.number("auxPrice"));
  p.tif = r.text("tif");
  p.oca_group = r.text("ocaGroup");
  p.account = r.text("account");
  r.text("openClose");
  r.integer("origin");
  p.order_ref = r.text("orderRef");
  // Every client's default is to transmit; only an explicit 0 holds the order.
  p.transmit = r.flag("transmit", true);
  p.parent_id = r.integer("parentId");
  r.flag("blockOrder");
  r.flag("sweepToFill");
  r.integer("displaySize");
  r.integer("triggerMethod");
  p.outside_rth = r.flag("outsideRth");
  r.flag("hidden");
}

// Only a BAG contract carries legs, their prices and the SMART combo routing parameters.
void read_combo_legs(FieldReader& r) {
  // Three counted lists follow each other, each with its own count. Two legs with two prices take
  // 1 + 2 * 8 fields for the legs and 1 + 2 for the prices, and then the routing parameters start
  // with their count.
  const long long legs = r.integer("comboLegsCount", true);
  for (long long i = 0; i < legs && r.more(); ++i) {
    r.integer("legConId");
    r.integer("ratio");
    r.text("legAction");
    r.text("legExchange");
    r.integer("legOpenClose");
    r.integer("legShortSaleSlot");
    r.text("legDesignatedLocation");
    r.integer("legExemptCode");
  }
  const long long prices = r.integer("orderComboLegsCount", true);
  for (long long i = 0; i < prices && r.more(); ++i) r.number("legPrice");
  read_tag_values(r, "smartComboRoutingParamsCount");
}

void read_timing_and_allocation(FieldReader& r, int version) {
  r.text("sharesAllocation");
  r.number("discretionaryAmt");
  r.text("goodAfterTime");
  r.text("goodTillDate");
  r.text("faGroup");
  r.text("faMethod");
  r.text("faPercentage");
  // Only this field drops out with a newer version; modelCode is read for every version, so it
  // directly follows faPercentage once faProfile is gone.
  if (version < ver::fa_profile_desupport) r.text("faProfile");
  r.text("modelCode");
}

void read_short_sale_and_smart_routing(FieldReader& r, PlaceOrderRequest& p) {
  r.integer("shortSaleSlot");
  r.text("designatedLocation");
  r.integer("exemptCode");
  p.oca_type = r.integer("ocaType");
  r.text("rule80A");
  r.text("settlingFirm");
  r.flag("allOrNone");
  r.integer("minQty");
  r.number("percentOffset");
  r.flag("eTradeOnly");
  r.flag("firmQuoteOnly");
  r.number("nbboPriceCap");
}

// These prices are on the wire for every order, also when the order type makes no use of them, so
// the section has no condition.
void read_box_and_peg_to_stock(FieldReader& r) {
  r.integer("auctionStrategy");
  r.number("startingPrice");
  r.number("stockRefPrice");
  r.number("delta");
  r.number("stockRangeLower");
  r.number("stockRangeUpper");
  r.flag("overridePercentageConstraints");
}

// The delta-neutral order's own fields follow only when it has a type.
void read_vol_and_delta_neutral(FieldReader& r) {
  r.number("volatility");
  r.integer("volatilityType");
  // Kept in a variable because the auxiliary price stands between the type and the fields that
  // depend on it, and that price is read in either case.
  const std::string delta_neutral_type = r.text("deltaNeutralOrderType");
  r.number("deltaNeutralAuxPrice");
  if (!delta_neutral_type.empty()) {
    r.integer("deltaNeutralConId");
    r.text("deltaNeutralSettlingFirm");
    r.text("deltaNeutralClearingAccount");
    r.text("deltaNeutralClearingIntent");
    r.text("deltaNeutralOpenClose");
    r.flag("deltaNeutralShortSale");
    r.integer("deltaNeutralShortSaleSlot");
    r.text("deltaNeutralDesignatedLocation");
  }
  r.flag("continuousUpdate");
  r.integer("referencePriceType");
}

void read_trail(FieldReader& r, PlaceOrderRequest& p) {
  p.trail_stop_price = price_or_unset(r.number("trailStopPrice"));
  p.trailing_percent = price_or_unset(r.number("trailingPercent"));
}

// The scale parameters follow only a set, positive price increment.
void read_scale(FieldReader& r) {
  r.integer("scaleInitLevelSize");
  r.integer("scaleSubsLevelSize");
  const std::optional<double> scale_increment = r.number("scalePriceIncrement");
  // Both "no value" and the number unset_double count as unset, hence the upper bound. An
  // increment of 0.05 brings the seven fields below; 0 or an unset one goes straight on to
  // scaleTable.
  if (scale_increment && *scale_increment > 0 && *scale_increment < unset_double) {
    r.number("scalePriceAdjustValue");
    r.integer("scalePriceAdjustInterval");
    r.number("scaleProfitOffset");
    r.flag("scaleAutoReset");
    r.integer("scaleInitPosition");
    r.integer("scaleInitFillQty");
    r.flag("scaleRandomPercent");
  }
  r.text("scaleTable");
  r.text("activeStartTime");
  r.text("activeStopTime");
}

void read_hedge_and_clearing(FieldReader& r) {
  // The parameter is on the wire only behind a non-empty hedge type; the read inside the condition
  // consumes the type itself.
  if (!r.text("hedgeType").empty()) r.text("hedgeParam");
  r.flag("optOutSmartRouting");
  r.text("clearingAccount");
  r.text("clearingIntent");
  r.flag("notHeld");
}

void read_delta_neutral_contract(FieldReader& r) {
  // The flag is consumed in every case, the three contract fields only when it is true.
  if (r.flag("deltaNeutralContractPresent")) {
    r.integer("deltaNeutralContractConId");
    r.number("deltaNeutralContractDelta");
    r.number("deltaNeutralContractPrice");
  }
}

void read_algo(FieldReader& r) {
  // Without a strategy there is no parameter count either, not even a 0, so the next field is
  // algoId.
  if (!r.text("algoStrategy").empty()) read_tag_values(r, "algoParamsCount");
  r.text("algoId");
}

void read_what_if_and_misc(FieldReader& r) {
  r.flag("whatIf");
  r.text("orderMiscOptions");
  r.flag("solicited");
  r.flag("randomizeSize");
  r.flag("randomizePrice");
}

// Called only for PEG BENCH orders; for other types these five fields are not on the wire.
void read_peg_bench(FieldReader& r) {
  r.integer("referenceContractId");
  r.flag("isPeggedChangeAmountDecrease");
  r.number("peggedChangeAmount");
  r.number("referenceChangeAmount");
  r.text("referenceExchangeId");
}

// Reads one condition: its type, the connector to the next one, then a body whose layout depends
// on the type. A wrong connector is reported, but the body is still read so that the reader keeps
// its place.
void read_condition(FieldReader& r) {
  const long long type = r.integer("conditionType", true);
  const std::string connector = r.text("conjunctionConnection");
  if (connector != "a" && connector != "o") {
    r.violation(fmt::format("field conjunctionConnection is not a/o: '{}'", connector));
  }
  switch (type) {
    case 1:  // price
      r.flag("isMore");
      r.number("price");
      r.integer("conId");
      r.text("exchange");
      r.integer("triggerMethod");
      break;
    // Time and margin conditions share one layout, a direction flag and a value, and need no
    // contract.
    case 3:  // time
    case 4:  // margin
      r.flag("isMore");
      r.text("value");
      break;
    case 5:  // execution
      r.text("secType");
      r.text("exchange");
      r.text("symbol");
      break;
    // Same start as time and margin, followed by the contract the figure belongs to.
    case 6:  // volume
    case 7:  // percent change
      r.flag("isMore");
      r.text("value");
      r.integer("conId");
      r.text("exchange");
      break;
    // The length of an unknown body cannot be told, so none of its fields are consumed.
    default:
      r.violation(fmt::format("unknown order condition type {}", type));
  }
}

// The two flags on what the conditions mean come only after at least one condition.
void read_conditions(FieldReader& r) {
  const long long conditions = r.integer("conditionsCount");
  if (conditions < 0 || conditions > 1000) {
    r.violation(fmt::format("field conditionsCount is out of range: {}", conditions));
  } else if (conditions > 0) {
    // A price condition followed by a time condition takes (2 + 5) + (2 + 2) = 11 fields, after
    // which the two flags are read once for the whole list.
    for (long long i = 0; i < conditions && r.more(); ++i) read_condition(r);
    r.flag("conditionsIgnoreRth");
    r.flag("conditionsCancelOrder");
  }
}

void read_adjusted(FieldReader& r, PlaceOrderRequest& p) {
  r.text("adjustedOrderType");
  r.number("triggerPrice");
  p.lmt_price_offset = price_or_unset(r.number("lmtPriceOffset"));
  r.number("adjustedStopPrice");
  r.number("adjustedStopLimitPrice");
  r.number("adjustedTrailingAmount");
  r.integer("adjustableTrailingUnit");
}

void read_soft_dollar_cash_and_mifid2(FieldReader& r) {
  r.text("extOperator");
  r.text("softDollarTierName");
  r.text("softDollarTierValue");
  r.number("cashQty");
  r.text("mifid2DecisionMaker");
  r.text("mifid2DecisionAlgo");
  r.text("mifid2ExecutionTrader");
  r.text("mifid2ExecutionAlgo");
}

// Fields added to the layout over time; those newer than the oldest version the stand-in
// speaks are on the wire only from their own version on.
void read_later_additions(FieldReader& r, int version) {
  r.flag("dontUseAutoPriceForHedge");
  r.flag("isOmsContainer");
  r.flag("discretionaryUpToLimitPrice");
  r.flag("usePriceMgmtAlgo");
  // The checks stand in wire order and each is independent, so a client at the version of
  // post_to_ats sends that field but not those whose version is higher.
  if (version >= ver::duration) r.integer("duration");
  if (version >= ver::post_to_ats) r.integer("postToAts");
  if (version >= ver::auto_cancel_parent) r.flag("autoCancelParent");
  if (version >= ver::advanced_order_reject) r.text("advancedErrorOverride");
  if (version >= ver::manual_order_time) r.text("manualOrderTime");
}

// Which of these fields are on the wire depends on the exchange, the order type and, for
// PEG BEST, on the compete-against-best offset just read.
void read_peg_best_and_mid_offsets(FieldReader& r, const PlaceOrderRequest& p) {
  // PEG MID always carries the two mid offsets; for PEG BEST the answer is known only after its
  // offset has been read.
  bool mid_offsets = p.order_type == "PEG MID";
  // Depends on the exchange alone, so it applies to any order type sent to IBKRATS.
  if (p.exchange == "IBKRATS") r.integer("minTradeQty");
  if (p.order_type == "PEG BEST") {
    r.integer("minCompeteSize");
    const std::optional<double> offset = r.number("competeAgainstBestOffset");
    // An infinite offset asks for the mid offsets. A PEG BEST order on IBKRATS thus has five
    // fields here with infinity, but three with an offset of 0.02.
    mid_offsets = offset && *offset == HUGE_VAL;
  }
  if (mid_offsets) {
    r.number("midOffsetAtWhole");
    r.number("midOffsetAtHalf");
  }
}

}  // namespace

PlaceOrderRequest read_place_order(FieldReader& r, int version) {
  PlaceOrderRequest p;
  if (version < ver::order_container) r.version("version", 45);
  p.order_id = r.integer("orderId", true);
  read_contract(r, p);
  read_main_order_fields(r, p);
  if (p.sec_type == "BAG") read_combo_legs(r);
  read_timing_and_allocation(r, version);
  read_short_sale_and_smart_routing(r, p);
  read_box_and_peg_to_stock(r);
  read_vol_and_delta_neutral(r);
  read_trail(r, p);
  read_scale(r);
  read_hedge_and_clearing(r);
  read_delta_neutral_contract(r);
  read_algo(r);
  read_what_if_and_misc(r);
  if (p.order_type == "PEG BENCH") read_peg_bench(r);
  read_conditions(r);
  read_adjusted(r, p);
  read_soft_dollar_cash_and_mifid2(r);
  read_later_additions(r, version);
  if (version >= ver::pegbest_pegmid_offsets) read_peg_best_and_mid_offsets(r, p);
  return p;
}

}  // namespace tws_sim
