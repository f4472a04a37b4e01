// The dispatch table: for each request id, the reader of its layout and the answer to what
// was read. Every request is read in full and its violations are logged before any answer.
#include <algorithm>
#include <any>
#include <functional>
#include <type_traits>
#include <utility>

#include "sim/tws/src/session.hpp"

namespace tws_sim {
namespace {

using Reader = std::function<std::any(FieldReader& r, int version)>;

// Readers whose layout depends on the negotiated version take it as a second argument; a
// reader with any other second parameter is wrapped in a lambda in its row.
template <typename Read>
auto read_layout(const Read& read, FieldReader& r, int version) {
  if constexpr (std::is_invocable_v<const Read&, FieldReader&, int>) {
    return read(r, version);
  } else {
    return read(r);
  }
}

template <typename Read>
using ReadResult = decltype(read_layout(std::declval<const Read&>(), std::declval<FieldReader&>(), 0));

template <typename Read>
Reader erase_reader(Read read) {
  return [read](FieldReader& r, int version) -> std::any {
    if constexpr (std::is_void_v<ReadResult<Read>>) {
      read_layout(read, r, version);
      return {};
    } else {
      return read_layout(read, r, version);
    }
  };
}

}  // namespace

struct Session::Route {
  using Answer = std::function<void(Session& session, std::string_view name, const std::any& request)>;

  // A request answered with what was read from it.
  template <typename Read, typename Request>
  Route(int message_id, Read read_with, void (Session::*answer_with)(std::string_view, Request))
      : id(message_id),
        read(erase_reader(read_with)),
        answer([answer_with](Session& session, std::string_view name, const std::any& request) {
          (session.*answer_with)(name, std::any_cast<const std::decay_t<Request>&>(request));
        }) {
    static_assert(std::is_same_v<ReadResult<Read>, std::decay_t<Request>>, "the answer takes what the reader reads");
  }

  // A request whose answer needs nothing from its fields.
  template <typename Read>
  Route(int message_id, Read read_with, void (Session::*answer_with)(std::string_view))
      : id(message_id),
        read(erase_reader(read_with)),
        answer([answer_with](Session& session, std::string_view name, const std::any&) {
          (session.*answer_with)(name);
        }) {}

  // A request read only for its violations: the stand-in has nothing to answer.
  template <typename Read>
  Route(int message_id, Read read_with) : id(message_id), read(erase_reader(read_with)) {}

  int id;
  Reader read;
  Answer answer;  // empty for a request without an answer
};

Session::CheckedOrder Session::read_checked_order(FieldReader& r, int version) {
  CheckedOrder order{read_place_order(r, version), false};
  order.layout_read = r.violations().empty();  // finish() has not yet flagged leftover fields
  return order;
}

const std::vector<Session::Route>& Session::routes() {
  static const std::vector<Route> table = {
      {in_id::start_api, read_start_api, &Session::start_api},
      {in_id::req_ids, read_req_ids, &Session::answer_next_valid_id},
      {in_id::req_managed_accts, read_version_only, &Session::answer_managed_accounts},
      {in_id::req_positions, read_version_only, &Session::answer_positions},
      {in_id::cancel_positions, read_version_only, &Session::cancel_positions},
      {in_id::req_all_open_orders, read_version_only, &Session::answer_all_open_orders},
      {in_id::req_open_orders, read_version_only, &Session::answer_own_open_orders},
      {in_id::req_auto_open_orders, read_req_auto_open_orders},
      {in_id::req_account_summary, read_req_account_summary, &Session::answer_account_summary},
      {in_id::cancel_account_summary, [](FieldReader& r) { return read_versioned_id(r, "reqId"); },
       &Session::cancel_account_summary},
      {in_id::req_pnl, read_req_pnl, &Session::answer_pnl},
      {in_id::cancel_pnl, [](FieldReader& r) { return read_unversioned_id(r, "reqId"); }, &Session::cancel_pnl},
      {in_id::req_matching_symbols, read_req_matching_symbols, &Session::answer_matching_symbols},
      {in_id::req_contract_data, read_req_contract_data, &Session::answer_contract_data},
      {in_id::place_order, read_checked_order, &Session::place_order},
      {in_id::cancel_order, read_cancel_order, &Session::cancel_order},
      {in_id::req_current_time, read_version_only, &Session::answer_current_time},
      {in_id::req_executions, read_req_executions, &Session::answer_executions},
      {in_id::req_acct_data, read_req_acct_data},
      {in_id::req_market_data_type, read_req_market_data_type, &Session::set_market_data_type},
      {in_id::req_mkt_data, read_req_mkt_data, &Session::answer_market_data},
      {in_id::req_historical_data, read_req_historical_data, &Session::answer_historical_data},
      {in_id::cancel_historical_data, [](FieldReader& r) { return read_versioned_id(r, "reqId"); },
       &Session::cancel_historical_data},
      {in_id::cancel_mkt_data, read_cancel_mkt_data, &Session::cancel_market_data},
      {in_id::req_global_cancel, read_version_only},
      {in_id::req_positions_multi, [](FieldReader& r) { read_positions_multi(r, true); }},
      {in_id::cancel_positions_multi, [](FieldReader& r) { read_positions_multi(r, false); }},
      {in_id::req_account_updates_multi, [](FieldReader& r) { read_account_updates_multi(r, true); }},
      {in_id::cancel_account_updates_multi, [](FieldReader& r) { read_account_updates_multi(r, false); }},
      {in_id::req_pnl_single, read_req_pnl_single, &Session::answer_pnl_single},
      {in_id::cancel_pnl_single, [](FieldReader& r) { return read_unversioned_id(r, "reqId"); },
       &Session::cancel_pnl_single},
      {in_id::req_completed_orders, read_req_completed_orders},
  };
  return table;
}

void Session::dispatch(int id, std::string_view name, const std::vector<std::string>& fields) {
  const std::vector<Route>& table = routes();
  const auto route = std::find_if(table.begin(), table.end(), [id](const Route& row) { return row.id == id; });
  FieldReader r(name, fields);
  std::any request;
  if (route != table.end()) request = route->read(r, version_);
  r.finish();
  for (const auto& v : r.violations()) violation(v);
  if (route != table.end() && route->answer) route->answer(*this, name, request);
}

}  // namespace tws_sim
