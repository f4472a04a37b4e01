// OPEN_ORDER: the longest server message. A plain stock order without combo, scale, hedge,
// algo, delta-neutral, pegged or condition parts, laid out field by field for the version,
// one writer per section of the layout, in wire order.
#include "sim/tws/src/fields.hpp"
#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/versions.hpp"

namespace tws_sim {
namespace {

constexpr std::optional<double> unset;
constexpr std::optional<long long> unset_integer;

void write_contract(FieldWriter& w, const Contract& c) {
  w.integer(c.con_id)
      .text(c.symbol)
      .text(c.sec_type)
      .empty()    // last trade date
      .number(0)  // strike
      .empty()    // right
      .empty()    // multiplier
      .text(c.exchange)
      .text(c.currency)
      .text(c.local())
      .text(c.klass());
}

void write_main_order_fields(FieldWriter& w, const Order& o) {
  w.text(o.action)
      .number(o.quantity)
      .text(o.order_type)
      .number_or_unset(o.limit_price)
      .number_or_unset(o.aux_price)
      .text(o.tif)
      .text(o.oca_group)
      .text(o.account)
      .empty()     // open/close
      .integer(0)  // origin: customer
      .text(o.order_ref)
      .integer(o.client_id)
      .integer(o.perm_id)
      .flag(o.outside_rth)
      .flag(false)  // hidden
      .number(0)    // discretionary amount
      .empty();     // good after time
}

void write_allocation(FieldWriter& w, int version) {
  w.empty()      // shares allocation
      .empty()   // FA group
      .empty()   // FA method
      .empty();  // FA percentage
  if (version < ver::fa_profile_desupport) w.empty();  // FA profile
  if (version >= ver::models_support) w.empty();       // model code
}

void write_extended_order_fields(FieldWriter& w, const Order& o) {
  w.empty()                             // good till date
      .empty()                          // rule 80A
      .number_or_unset(unset)           // percent offset
      .empty()                          // settling firm
      .integer(0)                       // short sale slot
      .empty()                          // designated location
      .integer(-1)                      // exempt code
      .integer(0)                       // auction strategy
      .number_or_unset(unset)           // starting price
      .number_or_unset(unset)           // stock reference price
      .number_or_unset(unset)           // delta
      .number_or_unset(unset)           // stock range lower
      .number_or_unset(unset)           // stock range upper
      .integer(0)                       // display size
      .flag(false)                      // block order
      .flag(false)                      // sweep to fill
      .flag(false)                      // all or none
      .integer_or_unset(unset_integer)  // minimum quantity
      .integer(o.oca_type)
      .flag(false)                      // e-trade only
      .flag(false)                      // firm quote only
      .number_or_unset(unset)           // NBBO price cap
      .integer(o.parent_id)
      .integer(0);                      // trigger method
}

void write_vol_and_delta_neutral(FieldWriter& w) {
  w.number_or_unset(unset)     // volatility
      .integer(0)              // volatility type
      .empty()                 // delta-neutral order type: none, so no delta-neutral fields
      .number_or_unset(unset)  // delta-neutral aux price
      .flag(false)             // continuous update
      .integer(0);             // reference price type
}

void write_trail_and_basis_points(FieldWriter& w, const Order& o) {
  w.number_or_unset(o.trail_stop_price)
      .number_or_unset(o.trailing_percent)
      .number_or_unset(unset)            // basis points
      .integer_or_unset(unset_integer);  // basis points type
}

void write_combo_legs(FieldWriter& w) {
  w.empty()         // combo legs description
      .integer(0)   // combo legs
      .integer(0)   // order combo legs
      .integer(0);  // smart combo routing params
}

void write_scale(FieldWriter& w) {
  w.integer_or_unset(unset_integer)     // scale initial level size
      .integer_or_unset(unset_integer)  // scale subsequent level size
      .number_or_unset(unset);          // scale price increment: unset, so no scale fields
}

void write_hedge_clearing_and_algo(FieldWriter& w) {
  w.empty()          // hedge type: none, so no hedge parameter
      .flag(false)   // opt out of SMART routing
      .empty()       // clearing account
      .empty()       // clearing intent
      .flag(false)   // not held
      .flag(false)   // delta-neutral contract present
      .empty()       // algo strategy: none, so no parameters
      .flag(false);  // solicited
}

void write_what_if_and_state(FieldWriter& w, int version, const Order& o) {
  w.flag(false)  // what-if
      .text(o.status);
  if (version >= ver::what_if_ext_fields) {
    for (int i = 0; i < 6; ++i) w.text(unset_double_text);  // margins before and change
  }
  for (int i = 0; i < 3; ++i) w.text(unset_double_text);  // margins after
  w.number_or_unset(unset)     // commission
      .number_or_unset(unset)  // minimum commission
      .number_or_unset(unset)  // maximum commission
      .empty()                 // commission currency
      .empty();                // warning text
}

void write_conditions_and_adjusted(FieldWriter& w, const Order& o) {
  w.integer(0)                 // conditions: none, so no ignore-RTH / cancel flags
      .empty()                 // adjusted order type
      .number_or_unset(unset)  // trigger price
      .number_or_unset(unset)  // adjusted trail stop price
      .number_or_unset(o.lmt_price_offset)
      .number_or_unset(unset)  // adjusted stop price
      .number_or_unset(unset)  // adjusted stop limit price
      .number_or_unset(unset)  // adjusted trailing amount
      .integer(0);             // adjustable trailing unit
}

// Each of these fields is on the wire only from the version that brought it.
void write_later_additions(FieldWriter& w, int version) {
  if (version >= ver::soft_dollar_tier) w.empty().empty().empty();
  if (version >= ver::cash_qty) w.number_or_unset(unset);
  if (version >= ver::auto_price_for_hedge) w.flag(false);
  if (version >= ver::order_container) w.flag(false);
  if (version >= ver::d_peg_orders) w.flag(false);
  if (version >= ver::price_mgmt_algo) w.flag(false);
  if (version >= ver::duration) w.integer_or_unset(unset_integer);
  if (version >= ver::post_to_ats) w.integer_or_unset(unset_integer);
  if (version >= ver::auto_cancel_parent) w.flag(false);
}

void write_peg_best_and_mid_offsets(FieldWriter& w) {
  w.integer_or_unset(unset_integer)     // minimum trade quantity
      .integer_or_unset(unset_integer)  // minimum compete size
      .number_or_unset(unset)           // compete against best offset
      .number_or_unset(unset)           // mid offset at whole
      .number_or_unset(unset);          // mid offset at half
}

}  // namespace

std::string open_order(int version, const Order& o) {
  FieldWriter w;
  w.integer(out_id::open_order);
  if (version < ver::order_container) w.integer(34);
  w.integer(o.order_id);
  write_contract(w, o.contract);
  write_main_order_fields(w, o);
  write_allocation(w, version);
  write_extended_order_fields(w, o);
  write_vol_and_delta_neutral(w);
  write_trail_and_basis_points(w, o);
  write_combo_legs(w);
  write_scale(w);
  write_hedge_clearing_and_algo(w);
  write_what_if_and_state(w, version, o);
  w.flag(false).flag(false);  // randomize size, randomize price
  if (version >= ver::pegged_to_benchmark) write_conditions_and_adjusted(w, o);
  write_later_additions(w, version);
  if (version >= ver::pegbest_pegmid_offsets) write_peg_best_and_mid_offsets(w);
  return w.take();
}

}  // namespace tws_sim
