// PLACE_ORDER: every field a client writes for the negotiated version, read in order. Only
// the fields the stand-in acts on are kept; the rest are read so that their count and kind
// are checked.
#include <cmath>

#include <fmt/format.h>

#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/versions.hpp"

namespace tws_sim {
namespace {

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
    case 6:  // volume
    case 7:  // percent change
      r.flag("isMore");
      r.text("value");
      r.integer("conId");
      r.text("exchange");
      break;
    default:
      r.violation(fmt::format("unknown order condition type {}", type));
  }
}

}  // namespace

PlaceOrderRequest read_place_order(FieldReader& r, int version) {
  PlaceOrderRequest p;
  if (version < ver::order_container) r.version("version", 45);
  p.order_id = r.integer("orderId", true);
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
  p.action = r.text("action");
  p.quantity = r.number("totalQuantity", true);
  p.order_type = r.text("orderType");
  p.limit_price = r.number("lmtPrice");
  p.aux_price = r.number("auxPrice");
  p.tif = r.text("tif");
  r.text("ocaGroup");
  p.account = r.text("account");
  r.text("openClose");
  r.integer("origin");
  p.order_ref = r.text("orderRef");
  p.transmit = r.flag("transmit");
  r.integer("parentId");
  r.flag("blockOrder");
  r.flag("sweepToFill");
  r.integer("displaySize");
  r.integer("triggerMethod");
  p.outside_rth = r.flag("outsideRth");
  r.flag("hidden");
  if (p.sec_type == "BAG") {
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
  r.text("sharesAllocation");
  r.number("discretionaryAmt");
  r.text("goodAfterTime");
  r.text("goodTillDate");
  r.text("faGroup");
  r.text("faMethod");
  r.text("faPercentage");
  if (version < ver::fa_profile_desupport) r.text("faProfile");
  r.text("modelCode");
  r.integer("shortSaleSlot");
  r.text("designatedLocation");
  r.integer("exemptCode");
  r.integer("ocaType");
  r.text("rule80A");
  r.text("settlingFirm");
  r.flag("allOrNone");
  r.integer("minQty");
  r.number("percentOffset");
  r.flag("eTradeOnly");
  r.flag("firmQuoteOnly");
  r.number("nbboPriceCap");
  r.integer("auctionStrategy");
  r.number("startingPrice");
  r.number("stockRefPrice");
  r.number("delta");
  r.number("stockRangeLower");
  r.number("stockRangeUpper");
  r.flag("overridePercentageConstraints");
  r.number("volatility");
  r.integer("volatilityType");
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
  r.number("trailStopPrice");
  r.number("trailingPercent");
  r.integer("scaleInitLevelSize");
  r.integer("scaleSubsLevelSize");
  const std::optional<double> scale_increment = r.number("scalePriceIncrement");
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
  if (!r.text("hedgeType").empty()) r.text("hedgeParam");
  r.flag("optOutSmartRouting");
  r.text("clearingAccount");
  r.text("clearingIntent");
  r.flag("notHeld");
  if (r.flag("deltaNeutralContractPresent")) {
    r.integer("deltaNeutralContractConId");
    r.number("deltaNeutralContractDelta");
    r.number("deltaNeutralContractPrice");
  }
  if (!r.text("algoStrategy").empty()) read_tag_values(r, "algoParamsCount");
  r.text("algoId");
  r.flag("whatIf");
  r.text("orderMiscOptions");
  r.flag("solicited");
  r.flag("randomizeSize");
  r.flag("randomizePrice");
  if (p.order_type == "PEG BENCH") {
    r.integer("referenceContractId");
    r.flag("isPeggedChangeAmountDecrease");
    r.number("peggedChangeAmount");
    r.number("referenceChangeAmount");
    r.text("referenceExchangeId");
  }
  const long long conditions = r.integer("conditionsCount");
  if (conditions < 0 || conditions > 1000) {
    r.violation(fmt::format("field conditionsCount is out of range: {}", conditions));
  } else if (conditions > 0) {
    for (long long i = 0; i < conditions && r.more(); ++i) read_condition(r);
    r.flag("conditionsIgnoreRth");
    r.flag("conditionsCancelOrder");
  }
  r.text("adjustedOrderType");
  r.number("triggerPrice");
  r.number("lmtPriceOffset");
  r.number("adjustedStopPrice");
  r.number("adjustedStopLimitPrice");
  r.number("adjustedTrailingAmount");
  r.integer("adjustableTrailingUnit");
  r.text("extOperator");
  r.text("softDollarTierName");
  r.text("softDollarTierValue");
  r.number("cashQty");
  r.text("mifid2DecisionMaker");
  r.text("mifid2DecisionAlgo");
  r.text("mifid2ExecutionTrader");
  r.text("mifid2ExecutionAlgo");
  r.flag("dontUseAutoPriceForHedge");
  r.flag("isOmsContainer");
  r.flag("discretionaryUpToLimitPrice");
  r.flag("usePriceMgmtAlgo");
  if (version >= ver::duration) r.integer("duration");
  if (version >= ver::post_to_ats) r.integer("postToAts");
  if (version >= ver::auto_cancel_parent) r.flag("autoCancelParent");
  if (version >= ver::advanced_order_reject) r.text("advancedErrorOverride");
  if (version >= ver::manual_order_time) r.text("manualOrderTime");
  if (version >= ver::pegbest_pegmid_offsets) {
    bool mid_offsets = p.order_type == "PEG MID";
    if (p.exchange == "IBKRATS") r.integer("minTradeQty");
    if (p.order_type == "PEG BEST") {
      r.integer("minCompeteSize");
      const std::optional<double> offset = r.number("competeAgainstBestOffset");
      mid_offsets = offset && *offset == HUGE_VAL;
    }
    if (mid_offsets) {
      r.number("midOffsetAtWhole");
      r.number("midOffsetAtHalf");
    }
  }
  return p;
}

}  // namespace tws_sim
