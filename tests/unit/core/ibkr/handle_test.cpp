// The handle's operations: order entry with TWS's first answer, cancels that only TWS can
// confirm, lookups, account switch, fresh lists and disconnect.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "ibkr/connect_tws.hpp"
#include "ibkr/handle.hpp"
#include "unit/core/ibkr/fake_tws.hpp"

namespace vellix_core::ibkr {
namespace {

using namespace vellix_test;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct Connected {
  FakeOpener fake;
  std::shared_ptr<broker::BrokerHandle> handle;
};

// A connected handle on a fresh script; `prepare` scripts TWS before connecting.
Connected connected(const std::function<void(TwsScript&)>& prepare = nullptr) {
  FakeOpener fake;
  fake.script->managed_accounts = {"DU111", "DU222"};
  if (prepare) prepare(*fake.script);
  config::Config config;
  config.broker.broker_type = config::BrokerType::ibkr;
  auto session = connect(config, fake.opener(), fast_timing());
  EXPECT_TRUE(session);
  return {fake, session ? session->handle : nullptr};
}

// What the adapter trades and looks up: the symbol as a stock on SMART in US dollars.
std::string stock_of(const tws::Contract& c) {
  return fmt::format("{} {} {} {} con_id={}", c.symbol, c.sec_type, c.exchange, c.currency, c.con_id);
}

std::string shown(const Result<std::string>& result) {
  return result ? *result : result.error().display();
}

TEST(IbkrHandle, RefusesBadInputBeforeTouchingTheClient) {
  auto c = connected();
  c.handle->disconnect();
  const std::vector<std::pair<Result<std::string>, std::string>> cases = {
      {c.handle->place_order("AAPL", "buy", 1, "MARKET", {}, "DAY", {}, {}),
       "config error: Unsupported order side: buy"},
      {c.handle->place_order("AAPL", "", 1, "MARKET", {}, "DAY", {}, {}),
       "config error: Unsupported order side: "},
      {c.handle->place_order("AAPL", "BUY", 1, "STOP", 5.0, "DAY", {}, {}),
       "config error: Unsupported order type: STOP"},
      {c.handle->place_order("AAPL", "SELL", 1, "limit", 5.0, "DAY", {}, {}),
       "config error: Unsupported order type: limit"},
      {c.handle->place_order("AAPL", "BUY", 1, "LIMIT", {}, "DAY", {}, {}),
       "config error: Limit price required for LIMIT orders"},
      // An expiry we do not carry: refused rather than sent as something else.
      {c.handle->place_order("AAPL", "SELL", 1, "LIMIT", 99.0, "GTD", {}, {}),
       "config error: Unsupported time in force: GTD"},
      {c.handle->cancel_order("DU111", "42a"), "config error: Invalid order ID: 42a"},
      {c.handle->cancel_order("DU111", ""), "config error: Invalid order ID: "},
      {c.handle->cancel_order("DU111", "2147483648"), "config error: Invalid order ID: 2147483648"},
      {c.handle->cancel_order("DU111", "-2147483649"), "config error: Invalid order ID: -2147483649"},
      {c.handle->cancel_order("DU111", "+"), "config error: Invalid order ID: +"},
      {c.handle->cancel_order("DU111", "+-4"), "config error: Invalid order ID: +-4"},
      {c.handle->cancel_order("DU111", " 4"), "config error: Invalid order ID:  4"},
      {c.handle->close_position("756", "AAPL"),
       "config error: Use close_symbol_position for AAPL instead"},
      // Valid requests need the client.
      {c.handle->place_order("AAPL", "BUY", 1, "MARKET", {}, "DAY", {}, {}),
       "config error: IBKR client disconnected"},
      {c.handle->cancel_order("DU111", "42"), "config error: IBKR client disconnected"},
  };
  for (const auto& [result, display] : cases) EXPECT_EQ(shown(result), display);
  EXPECT_EQ(c.handle->search_symbol("AA").error().display(), "config error: IBKR client disconnected");
  EXPECT_EQ(c.handle->get_instrument_info("AA").error().display(),
            "config error: IBKR client disconnected");
  EXPECT_EQ(c.handle->get_positions().error().display(), "config error: IBKR client disconnected");
  EXPECT_EQ(c.handle->get_orders().error().display(), "config error: IBKR client disconnected");
  EXPECT_TRUE(c.fake.script->submitted.empty());
  EXPECT_TRUE(c.fake.script->cancels.empty());
}

TEST(IbkrHandle, InterfaceDefaultsAndName) {
  auto c = connected();
  EXPECT_EQ(c.handle->broker_name(), "ibkr");
  EXPECT_TRUE(c.handle->request_order_history(0, 1));
  EXPECT_EQ(c.handle->request_short_locate("AAPL", 100).error().display(),
            "HTTP error: Short locate not supported");
}

TEST(IbkrHandle, PlacesStockOrdersOnSmartInDollars) {
  struct Case {
    std::string side, type;
    std::optional<double> price;
    std::string tif;
    std::string action, order_type;
    std::optional<double> limit;
    std::string want_tif;
  };
  const std::vector<Case> cases = {
      {"BUY", "MARKET", std::nullopt, "DAY", "BUY", "MKT", std::nullopt, "DAY"},
      {"SELL", "MARKET", 12.0, "GTC", "SELL", "MKT", std::nullopt, "GTC"},  // price ignored
      {"BUY", "LIMIT", 101.25, "IOC", "BUY", "LMT", 101.25, "IOC"},
      {"BUY", "LIMIT", 1.0, "FOK", "BUY", "LMT", 1.0, "FOK"},
      {"BUY", "LIMIT", 1.0, "", "BUY", "LMT", 1.0, "DAY"},
      {"BUY", "LIMIT", 1.0, "gtc", "BUY", "LMT", 1.0, "DAY"},
  };
  for (const auto& c : cases) {
    auto s = connected([](TwsScript& script) { script.submit.end = Answer<tws::OrderUpdate>::End::Open; });
    s.fake.script->submit.items = {order_status(100, "PreSubmitted")};
    ASSERT_TRUE(s.handle->switch_account("U999"));  // not a managed account: still used
    EXPECT_EQ(shown(s.handle->place_order("TSLA", c.side, 2.5, c.type, c.price, c.tif,
                                          std::string("OPEN"), std::string("76792991"))),
              "Order 100 submitted");
    ASSERT_EQ(s.fake.script->submitted.size(), 1u);
    const auto& sent = s.fake.script->submitted[0];
    EXPECT_EQ(sent.id, 100);
    EXPECT_EQ(stock_of(sent.contract), "TSLA STK SMART USD con_id=0");
    EXPECT_EQ(sent.order.action, c.action);
    EXPECT_EQ(sent.order.order_type, c.order_type);
    EXPECT_EQ(sent.order.lmt_price, c.limit);
    EXPECT_EQ(sent.order.tif, c.want_tif) << c.tif;
    EXPECT_EQ(sent.order.total_quantity, 2.5);
    EXPECT_EQ(sent.order.account, "U999");
    EXPECT_FALSE(sent.order.aux_price);
    EXPECT_TRUE(sent.order.transmit);
  }
}

// TWS's first answer for the new order decides: taken, refused, or silence (it went out).
TEST(IbkrHandle, PlaceOrderReportsARefusalAsFailure) {
  using End = Answer<tws::OrderUpdate>::End;
  struct Case {
    std::string name;
    Answer<tws::OrderUpdate> answer;
    std::string shown;
  };
  const tws::TwsError no_definition =
      tws::TwsError::from_tws(200, "No security definition has been found for the request");
  const std::vector<Case> cases = {
      {"open order", {{open_order(100, "TSLA", "BUY", 1)}, End::Open, {}, {}}, "Order 100 submitted"},
      {"status", {{order_status(100, "Submitted")}, End::Open, {}, {}}, "Order 100 submitted"},
      {"silence", {{}, End::Open, {}, {}}, "Order 100 submitted"},
      {"warning then status",
       {{tws::Notice{100, 399, "Order held", ""}, order_status(100, "PreSubmitted")}, End::Open, {}, {}},
       "Order 100 submitted"},
      {"open order then failure",
       {{open_order(100, "TSLA", "BUY", 1)}, End::Fail, tws::TwsError::from_tws(201, "rejected"), {}},
       "Order 100 submitted"},
      {"no security definition", {{}, End::Fail, no_definition, {}},
       "config error: Failed to place order: No security definition has been found for the "
       "request (code 200)"},
      {"warning then rejected",
       {{tws::Notice{100, 399, "warning", ""}}, End::Fail,
        tws::TwsError::from_tws(201, "Order rejected - reason: margin"), {}},
       "config error: Failed to place order: Order rejected - reason: margin (code 201)"},
      {"duplicate id", {{}, End::Fail, tws::TwsError::from_tws(103, "Duplicate order id"), {}},
       "config error: Failed to place order: Duplicate order id (code 103)"},
      {"not sent", {{}, End::Finish, {}, tws::TwsError{tws::TwsError::Cause::closed, "not connected"}},
       "config error: Failed to place order: not connected"},
  };
  for (const auto& c : cases) {
    auto s = connected([&](TwsScript& script) {
      script.submit = c.answer;
      if (c.answer.refuse) script.submit_refused = c.answer.refuse;
    });
    EXPECT_EQ(shown(s.handle->place_order("TSLA", "BUY", 1, "MARKET", {}, "DAY", {}, {})), c.shown)
        << c.name;
    EXPECT_LE(s.fake.script->submitted.size(), 1u) << c.name;  // never sent twice
  }
}

// Only TWS's word confirms a cancel: a Cancelled status or notice 202.
TEST(IbkrHandle, CancelOrderNeedsTwsConfirmation) {
  using End = Answer<tws::OrderUpdate>::End;
  struct Case {
    std::string name;
    Answer<tws::OrderUpdate> answer;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"Cancelled", {{order_status(42, "Cancelled")}, End::Open, {}, {}}, "Order 42 cancelled"},
      {"ApiCancelled",
       {{tws::Notice{42, 399, "warning", ""}, order_status(42, "ApiCancelled")}, End::Open, {}, {}},
       "Order 42 cancelled"},
      {"notice 202",
       {{order_status(42, "PendingCancel"), tws::Notice{42, 202, "Order Canceled - reason:", ""}},
        End::Open, {}, {}},
       "Order 42 cancelled"},
      {"unknown order",
       {{}, End::Fail,
        tws::TwsError::from_tws(10147, "OrderId 42 that needs to be cancelled is not found."), {}},
       "config error: Failed to cancel order: OrderId 42 that needs to be cancelled is not "
       "found. (code 10147)"},
      {"filled meanwhile",
       {{order_status(42, "Filled", 10, 0, 5)}, End::Fail,
        tws::TwsError::from_tws(161, "Cancel attempted when order is not in a cancellable state."), {}},
       "config error: Failed to cancel order: Cancel attempted when order is not in a "
       "cancellable state. (code 161)"},
      {"answers end", {{order_status(42, "PendingCancel")}, End::Finish, {}, {}},
       "config error: Failed to cancel order: TWS ended its answers for order 42 without "
       "confirming the cancel"},
      {"no confirmation", {{order_status(42, "PendingCancel")}, End::Open, {}, {}},
       "config error: Failed to cancel order: TWS did not confirm the cancel of order 42 "
       "within 200 ms"},
      {"not sent", {{}, End::Finish, {}, tws::TwsError{tws::TwsError::Cause::closed, "not connected"}},
       "config error: Failed to cancel order: not connected"},
  };
  for (const auto& c : cases) {
    auto s = connected([&](TwsScript& script) {
      script.cancel = c.answer;
      if (c.answer.refuse) script.cancel_refused = c.answer.refuse;
    });
    EXPECT_EQ(shown(s.handle->cancel_order("ignored", "+42")), c.shown) << c.name;
  }
  auto s = connected([](TwsScript& script) { script.cancel.items = {order_status(-5, "Cancelled")}; });
  EXPECT_EQ(shown(s.handle->cancel_order("DU111", "-5")), "Order -5 cancelled");
  EXPECT_EQ(s.fake.script->cancels, (std::vector<std::pair<tws::OrderId, std::string>>{{-5, ""}}));
}

// Every failure below displays as "config error: ..."; a program tells a refusal, a time-out,
// a lost link and an unknown symbol apart by the cause alone.
TEST(IbkrHandle, FailuresCarryTheirCause) {
  using End = Answer<tws::OrderUpdate>::End;
  using Cause = Error::Cause;
  using Call = std::function<std::optional<Error>(broker::BrokerHandle&)>;
  const auto failure = [](const auto& result) -> std::optional<Error> {
    if (result) return std::nullopt;
    return result.error();
  };
  const Call place = [&](broker::BrokerHandle& h) {
    return failure(h.place_order("TSLA", "BUY", 1, "MARKET", {}, "DAY", {}, {}));
  };
  const Call cancel = [&](broker::BrokerHandle& h) { return failure(h.cancel_order("DU111", "42")); };
  const Call details = [&](broker::BrokerHandle& h) { return failure(h.get_instrument_info("ZZZZ")); };
  const Call positions = [&](broker::BrokerHandle& h) { return failure(h.get_positions()); };
  const Call quotes = [&](broker::BrokerHandle& h) { return failure(h.subscribe_quotes({"ZZZZ"})); };
  const tws::TwsError lost{tws::TwsError::Cause::reset, "connection reset by peer"};
  struct Case {
    const char* name;
    std::function<void(TwsScript&)> prepare;
    Call call;
    Cause cause;
  };
  const std::vector<Case> cases = {
      {"order rejected",
       [](TwsScript& s) { s.submit = {{}, End::Fail, tws::TwsError::from_tws(201, "Order rejected"), {}}; },
       place, Cause::refused},
      {"order for an unknown symbol",
       [](TwsScript& s) { s.submit = {{}, End::Fail, tws::TwsError::from_tws(200, "No security definition"), {}}; },
       place, Cause::not_found},
      {"order while the link is gone", [&](TwsScript& s) { s.submit_refused = lost; }, place,
       Cause::disconnected},
      {"bad side", nullptr,
       [&](broker::BrokerHandle& h) { return failure(h.place_order("TSLA", "buy", 1, "MARKET", {}, "DAY", {}, {})); },
       Cause::invalid_input},
      {"time in force not carried", nullptr,
       [&](broker::BrokerHandle& h) { return failure(h.place_order("TSLA", "BUY", 1, "LIMIT", 1.0, "GTD", {}, {})); },
       Cause::unsupported},
      {"cancel never confirmed", [](TwsScript& s) { s.cancel = {{order_status(42, "PendingCancel")}, End::Open, {}, {}}; },
       cancel, Cause::timed_out},
      {"cancel refused",
       [](TwsScript& s) { s.cancel = {{}, End::Fail, tws::TwsError::from_tws(161, "not cancellable"), {}}; },
       cancel, Cause::refused},
      {"cancel of an unknown order",
       [](TwsScript& s) { s.cancel = {{}, End::Fail, tws::TwsError::from_tws(10147, "not found"), {}}; },
       cancel, Cause::not_found},
      {"cancel while TWS has no link to IB",
       [](TwsScript& s) { s.cancel = {{}, End::Fail, tws::TwsError::from_tws(504, "Not connected"), {}}; },
       cancel, Cause::disconnected},
      {"details of an unknown symbol",
       [](TwsScript& s) { s.details_refused = tws::TwsError::from_tws(200, "No security definition"); },
       details, Cause::not_found},
      {"no contract in the answer", nullptr, details, Cause::not_found},
      {"details unanswered",
       [](TwsScript& s) { s.details_refused = tws::TwsError{tws::TwsError::Cause::timed_out, "no answer"}; },
       details, Cause::timed_out},
      {"positions unanswered",
       [](TwsScript& s) { s.positions.end = Answer<tws::PositionRow>::End::Open; }, positions,
       Cause::timed_out},
      {"positions cut off", [&](TwsScript& s) { s.positions = {{}, Answer<tws::PositionRow>::End::Fail, lost, {}}; },
       positions, Cause::disconnected},
      {"quotes not subscribed",
       [](TwsScript& s) { s.market_data_refused = tws::TwsError::from_tws(10168, "not subscribed"); },
       quotes, Cause::refused},
  };
  for (const auto& c : cases) {
    auto s = connected(c.prepare);
    ASSERT_TRUE(s.handle) << c.name;
    const auto error = c.call(*s.handle);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->kind(), ErrorKind::Config) << c.name;  // the display text is as it was
    EXPECT_EQ(cause_name(error->cause()), cause_name(c.cause)) << c.name;
  }
  auto gone = connected();
  gone.handle->disconnect();
  for (const auto& call : {place, cancel, details, positions}) {
    EXPECT_EQ(call(*gone.handle)->cause(), Cause::disconnected);
  }
}

TEST(IbkrHandle, SearchesSymbolsAndReadsInstrumentDetails) {
  auto s = connected([](TwsScript& script) {
    script.symbols = {{contract(1, "AAPL"), {}}, {contract(2, "AAPL", "OPT"), {}}};
    tws::ContractDetails first;
    first.contract = contract(265598, "AAPL");
    first.long_name = "APPLE INC";
    tws::ContractDetails second = first;
    second.contract.con_id = 38708077;
    script.details = {first, second};
  });
  auto found = s.handle->search_symbol("AAP");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[1].type, "Option");
  EXPECT_EQ(s.fake.script->symbol_patterns, std::vector<std::string>{"AAP"});

  auto instrument = s.handle->get_instrument_info("AAPL");
  ASSERT_TRUE(instrument);
  EXPECT_EQ(instrument->id, "265598");
  EXPECT_EQ(instrument->description, "APPLE INC");
  ASSERT_EQ(s.fake.script->detail_requests.size(), 1u);
  EXPECT_EQ(stock_of(s.fake.script->detail_requests[0]), "AAPL STK SMART USD con_id=0");

  s.fake.script->symbols.clear();
  s.fake.script->details.clear();
  EXPECT_TRUE(s.handle->search_symbol("ZZZZ")->empty());
  EXPECT_EQ(s.handle->get_instrument_info("ZZZZ").error().display(),
            "config error: No contract found for ZZZZ");

  s.fake.script->symbols_refused = tws::TwsError{tws::TwsError::Cause::timed_out, "no answer within 10 s"};
  s.fake.script->details_refused =
      tws::TwsError::from_tws(200, "No security definition has been found for the request");
  EXPECT_EQ(s.handle->search_symbol("A").error().display(),
            "config error: Symbol search failed: no answer within 10 s");
  EXPECT_EQ(s.handle->get_instrument_info("A").error().display(),
            "config error: Contract details failed: No security definition has been found for "
            "the request (code 200)");
}

// TWS's pacing is kept here: the same bars asked for again within 15 s never reach TWS.
TEST(IbkrHandle, TodaysBarsAsRecordsAndTheSecondAskWithinTheGapRefusedUnsent) {
  auto s = connected([](TwsScript& script) {
    script.bars = {{"1767175200", 10.0, 10.5, 9.9, 10.2, 300, 10.1, 12},
                   {"1767175260", 10.2, 10.3, 10.1, 10.3, -1, -1, -1}};
  });
  auto bars = s.handle->today_bars("AAPL");
  ASSERT_TRUE(bars) << bars.error().display();
  EXPECT_EQ(*bars, (std::vector<types::Bar>{{1767175200, 10.0, 10.5, 9.9, 10.2, 300.0},
                                             {1767175260, 10.2, 10.3, 10.1, 10.3, std::nullopt}}));
  ASSERT_EQ(s.fake.script->bar_requests.size(), 1u);
  const auto& [contract, query] = s.fake.script->bar_requests[0];
  EXPECT_EQ(stock_of(contract), "AAPL STK SMART USD con_id=0");
  EXPECT_EQ(fmt::format("{}|{}|{}|{}", query.end, query.bar_size, query.duration, query.what_to_show),
            "|1 min|1 D|TRADES");

  auto again = s.handle->today_bars("AAPL");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().cause(), Error::Cause::refused);
  EXPECT_EQ(again.error().display(),
            "config error: Bars for AAPL not asked yet: TWS's pacing allows the next request in 15 s");
  EXPECT_EQ(s.fake.script->bar_requests.size(), 1u);

  // Another symbol may go; TWS's refusal and a bar TWS dated otherwise are failures.
  s.fake.script->bars = {{"20251231  10:00:00", 1, 1, 1, 1, 0, 0, 0}};
  EXPECT_EQ(s.handle->today_bars("MSFT").error().display(),
            "JSON error: TWS sent a bar dated \"20251231  10:00:00\", not in Unix seconds");
  s.fake.script->bars_refused = tws::TwsError::from_tws(162, "Historical Market Data Service error message:HMDS query returned no data: TSLA@SMART Trades");
  EXPECT_EQ(s.handle->today_bars("TSLA").error().display(),
            "config error: Bars for TSLA failed: Historical Market Data Service error message:HMDS query "
            "returned no data: TSLA@SMART Trades (code 162)");
}

TEST(IbkrHandle, FreshListsFollowTheCurrentAccount) {
  auto s = connected([](TwsScript& script) {
    script.positions.items = {position_row("DU111", 1, "AAPL", 1, 1), position_row("DU222", 2, "IBM", 2, 2)};
    script.open_orders.items = {open_order(1, "AAPL", "BUY", 1), open_order(2, "IBM", "SELL", 2, "MKT",
                                                                            std::nullopt, "DAY", "DU222")};
  });
  EXPECT_EQ(s.handle->get_positions()->at(0).symbol, "AAPL");
  ASSERT_TRUE(s.handle->switch_account("DU222"));
  auto positions = s.handle->get_positions();
  ASSERT_TRUE(positions);
  ASSERT_EQ(positions->size(), 1u);
  EXPECT_EQ(positions->at(0).symbol, "IBM");
  EXPECT_EQ(s.handle->get_orders()->size(), 2u);  // every account of the login

  s.fake.script->positions.refuse = tws::TwsError{tws::TwsError::Cause::closed, "connection closed"};
  s.fake.script->open_orders.refuse = tws::TwsError{tws::TwsError::Cause::closed, "connection closed"};
  CaptureStderr();
  positions = s.handle->get_positions();
  auto orders = s.handle->get_orders();
  EXPECT_EQ(GetCapturedStderr(),
            "[ibkr] failed to fetch positions: connection closed\n"
            "[ibkr] failed to fetch open orders: connection closed\n");
  // A failed read is not an account without positions.
  ASSERT_FALSE(positions);
  EXPECT_EQ(positions.error().display(), "config error: Failed to fetch positions: connection closed");
  ASSERT_TRUE(orders);
  EXPECT_TRUE(orders->empty());
}

TEST(IbkrHandle, DisconnectReleasesTheClientOnce) {
  auto s = connected();
  CaptureStderr();
  s.handle->disconnect();
  const bool released = s.fake.last_client_released();
  s.handle->disconnect();
  EXPECT_EQ(GetCapturedStderr(),
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client dropped, subscriptions will unblock\n"
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client already gone\n");
  EXPECT_TRUE(released);
  EXPECT_TRUE(std::dynamic_pointer_cast<IbkrHandle>(s.handle)->shutdown_flag()->load());
}

// The session's last release, not only disconnect, cancels every market data and P&L request,
// whether or not its streamer was started; a copy still held keeps them.
TEST(IbkrHandle, TheLastReleaseCancelsEveryMarketDataAndPnlRequest) {
  for (const bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "streaming" : "not streaming");
    FakeOpener fake;
    auto connected_session = connect(ibkr_config(), fake.opener(), fast_timing());
    ASSERT_TRUE(connected_session);
    std::optional<broker::BrokerSession> session = std::move(*connected_session);
    std::optional<broker::EventStream> stream;
    if (streaming) {
      auto started = broker::start(std::move(session->streamer));
      ASSERT_TRUE(started);
      stream = std::move(*started);
    }
    ASSERT_TRUE(session->handle->subscribe_quotes({"AAPL", "MSFT"}));
    const auto cancelled = [&] {
      std::lock_guard lock(fake.script->mutex);
      auto quotes = fake.script->market_data_cancels;
      std::sort(quotes.begin(), quotes.end());
      return std::pair{quotes, fake.script->pnl_cancels};
    };
    using Cancelled = std::pair<std::vector<std::string>, std::vector<std::string>>;

    auto kept = session->handle;
    session.reset();
    stream.reset();
    EXPECT_EQ(cancelled(), (Cancelled{{}, {}}));
    kept.reset();
    EXPECT_EQ(cancelled(), (Cancelled{{"AAPL", "MSFT"}, {"DU111"}}));
  }
}

}  // namespace
}  // namespace vellix_core::ibkr
