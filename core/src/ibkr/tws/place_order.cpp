// PLACE_ORDER: the longest request. Every field that Order does not carry goes out with the
// value of TWS's own default order (unset numbers as empty fields), in wire order at the
// negotiated version; gates below the oldest accepted server are always on.
#include <optional>
#include <string_view>

#include "ibkr/tws/request_writer.hpp"
#include "ibkr/tws/requests.hpp"
#include "ibkr/tws/versions.hpp"

namespace vellix_core::ibkr::tws::request {
namespace {

// A percent is no price: the contract's tick says nothing about its decimals.
constexpr int kPercentDecimals = 8;

bool is_one_of(std::string_view type, std::string_view a, std::string_view b) {
  return type == a || type == b;
}

}  // namespace

TwsResult<std::string> place_order(OrderId id, const Contract& c, const Order& o, int version) {
  constexpr std::optional<double> kUnset;
  constexpr std::optional<std::int32_t> kUnsetInt;
  FieldWriter w;
  w.add(out::kPlaceOrder).add(id);
  w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
  w.add(c.strike).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange);
  w.add(c.currency).add(c.local_symbol).add(c.trading_class).add(c.sec_id_type).add(c.sec_id);

  w.add(o.action).amount(o.total_quantity, o.quantity_decimals).add(o.order_type);
  w.amount(o.lmt_price, o.price_decimals).amount(o.aux_price, o.price_decimals);
  w.add(o.tif).add(o.oca_group).add(o.account).add(o.open_close).add(o.origin).add(o.order_ref);
  w.add(o.transmit).add(o.parent_id);
  w.add(false).add(false).add(0);  // blockOrder, sweepToFill, displaySize
  w.add(0);                        // triggerMethod
  w.add(o.outside_rth).add(o.hidden);
  if (c.sec_type == "BAG") w.add(0).add(0).add(0);  // no combo legs, leg prices, routing params

  w.empty();                  // shares allocation (no longer used)
  w.add(0.0);                 // discretionaryAmt
  w.add(o.good_after_time).add(o.good_till_date);
  w.empty().empty().empty();  // faGroup, faMethod, faPercentage
  w.empty();                  // faProfile: on the wire until 177
  w.empty();                  // modelCode
  w.add(0).empty().add(-1);   // shortSaleSlot, designatedLocation, exemptCode
  w.add(o.oca_type);
  w.empty().empty();          // rule80A, settlingFirm
  w.add(false);               // allOrNone
  w.add(kUnsetInt).add(kUnset);              // minQty, percentOffset
  w.add(false).add(false).add(kUnset);       // eTradeOnly, firmQuoteOnly, nbboPriceCap
  w.add(0);                                  // auctionStrategy
  w.add(kUnset).add(kUnset).add(kUnset);     // startingPrice, stockRefPrice, delta
  w.add(kUnset).add(kUnset);                 // stockRangeLower, stockRangeUpper
  w.add(false);                              // overridePercentageConstraints
  w.add(kUnset).add(kUnsetInt);              // volatility, volatilityType
  w.empty().add(kUnset);                     // deltaNeutralOrderType, deltaNeutralAuxPrice
  w.add(false).add(kUnsetInt);               // continuousUpdate, referencePriceType
  w.amount(o.trail_stop_price, o.price_decimals).amount(o.trailing_percent, kPercentDecimals);
  w.add(kUnsetInt).add(kUnsetInt).add(kUnset);  // scaleInitLevelSize, scaleSubsLevelSize, scalePriceIncrement
  w.empty().empty().empty();                 // scaleTable, activeStartTime, activeStopTime
  w.empty();                                 // hedgeType
  w.add(false);                              // optOutSmartRouting
  w.empty().empty();                         // clearingAccount, clearingIntent
  w.add(false);                              // notHeld
  w.add(false);                              // no delta-neutral contract
  w.empty();                                 // algoStrategy
  w.empty();                                 // algoId
  w.add(false);                              // whatIf
  w.empty();                                 // orderMiscOptions
  w.add(false);                              // solicited
  w.add(false).add(false);                   // randomizeSize, randomizePrice
  if (is_one_of(o.order_type, "PEG BENCH", "PEGBENCH")) {
    w.add(0).add(false).add(0.0).add(0.0).empty();
  }
  w.add(0);                                  // no conditions
  w.empty();                                 // adjustedOrderType
  w.add(kUnset);                             // triggerPrice
  w.amount(o.lmt_price_offset, o.price_decimals);
  w.add(kUnset);                             // adjustedStopPrice
  w.add(kUnset).add(kUnset);                 // adjustedStopLimitPrice, adjustedTrailingAmount
  w.add(0);                                  // adjustableTrailingUnit
  w.empty();                                 // extOperator
  w.empty().empty();                         // softDollarTier name, value
  w.add(kUnset);                             // cashQty
  w.empty().empty();                         // mifid2DecisionMaker, mifid2DecisionAlgo
  w.empty().empty();                         // mifid2ExecutionTrader, mifid2ExecutionAlgo
  w.add(false);                              // dontUseAutoPriceForHedge
  w.add(false);                              // isOmsContainer
  w.add(false);                              // discretionaryUpToLimitPrice
  w.empty();                                 // usePriceMgmtAlgo: TWS decides
  if (version >= versions::kDuration) w.add(kUnsetInt);
  if (version >= versions::kPostToAts) w.add(kUnsetInt);
  if (version >= versions::kAutoCancelParent) w.add(false);
  if (version >= versions::kAdvancedOrderReject) w.empty();  // advancedErrorOverride
  if (version >= versions::kManualOrderTime) w.empty();      // manualOrderTime
  if (version >= versions::kPegBestPegMidOffsets) {
    if (c.exchange == "IBKRATS") w.add(kUnsetInt);  // minTradeQty
    if (is_one_of(o.order_type, "PEG BEST", "PEGBEST")) {
      // minCompeteSize, competeAgainstBestOffset; the mid offsets follow only when the
      // offset is "up to mid" (infinity), which the default order is not.
      w.add(kUnsetInt).add(kUnset);
    } else if (is_one_of(o.order_type, "PEG MID", "PEGMID")) {
      w.add(kUnset).add(kUnset);  // midOffsetAtWhole, midOffsetAtHalf
    }
  }
  return finish(w, "PLACE_ORDER");
}

}  // namespace vellix_core::ibkr::tws::request
