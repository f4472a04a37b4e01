// The client against a scripted TWS on loopback: handshake, each operation's wire request
// and routing, TWS errors and notices, and every way the connection can end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "../bench/tws_corpus.hpp"
#include "ibkr/tws/client.hpp"
#include "support/loopback_server.hpp"
#include "tws_peer.hpp"

namespace tws = vellix_core::ibkr::tws;
using vellix_test::Fields;
using vellix_test::TwsPeer;

namespace {

std::shared_ptr<tws::TwsApi> connect_to(const TwsPeer& peer, tws::ConnectOptions options = {}) {
  auto client = tws::connect(peer.address(), 2001, options);
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().text());
  return client ? *client : nullptr;
}

// Why connecting failed; a "(connected)" error of no cause's own when it did not.
tws::TwsError connect_failure(const std::string& address, tws::ConnectOptions options = {}) {
  auto client = tws::connect(address, 2001, options);
  return client ? tws::TwsError{tws::TwsError::Cause::io, "(connected)"} : client.error();
}

template <typename T>
std::vector<T> drain(tws::Stream<T>& stream) {
  std::vector<T> items;
  while (auto item = stream.next_until(std::chrono::steady_clock::now() + std::chrono::seconds(2))) {
    items.push_back(std::move(*item));
  }
  EXPECT_FALSE(stream.timed_out()) << "stream did not end";
  return items;
}

template <typename T>
T next_item(tws::Stream<tws::OrderUpdate>& stream) {
  auto item = stream.next_until(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  EXPECT_TRUE(item.has_value()) << (stream.failure() ? stream.failure()->text() : "nothing came");
  if (!item) return T{};
  EXPECT_TRUE(std::holds_alternative<T>(*item)) << "item kind " << item->index();
  return std::holds_alternative<T>(*item) ? std::get<T>(*item) : T{};
}

}  // namespace

TEST(TwsClient, HandshakeNegotiatesStartsTheApiAndCountsOrderIds) {
  TwsPeer peer([](TwsPeer& p, const Fields& r) {
    if (r[0] == "17") {
      p.send({"9", "1", "500"});  // a later, higher next valid id
      p.send({"15", "1", "DU111,DU222,"});
    }
  });
  auto client = connect_to(peer);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->server_version(), 176);
  EXPECT_EQ(peer.version_offer(), "v157..176");
  EXPECT_EQ(peer.start_api(), (Fields{"71", "2", "2001", ""}));
  EXPECT_EQ(client->next_order_id(), 100);
  EXPECT_EQ(client->next_order_id(), 101);

  auto accounts = client->managed_accounts();
  ASSERT_TRUE(accounts) << accounts.error().text();
  EXPECT_EQ(*accounts, (std::vector<std::string>{"DU111", "DU222"}));
  EXPECT_EQ(client->next_order_id(), 500);  // raised by the later next valid id

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::set<tws::OrderId> ids;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const auto id = client->next_order_id();
        std::lock_guard lock(mutex);
        ids.insert(id);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ids.size(), 2000u);
  EXPECT_EQ(*ids.begin(), 501);
  EXPECT_EQ(*ids.rbegin(), 2500);
}

TEST(TwsClient, SnapshotsComeBackWholeAndReleasedSubscriptionsAreCancelled) {
  TwsPeer peer([](TwsPeer& p, const Fields& r) {
    if (r[0] == "61") {
      p.send(tws_corpus::position("DU111", "AAPL", "100"));
      p.send(tws_corpus::position("DU222", "MSFT", "0"));
      p.send({"62", "1"});
      p.send(tws_corpus::position("DU111", "AAPL", "200"));  // a later update: not this snapshot's
    } else if (r[0] == "16") {
      p.send(tws_corpus::open_order(176, "7"));
      p.send(tws_corpus::order_status("7"));
      p.send({"53", "1"});
    } else if (r[0] == "62") {
      p.send(tws_corpus::account_summary(r[2], "NetLiquidation", "100000.50"));
      p.send(tws_corpus::account_summary(r[2], "AccountType", "INDIVIDUAL"));
      p.send({"64", "1", r[2]});
    }
  });
  auto client = connect_to(peer);
  ASSERT_TRUE(client);

  {
    auto positions = client->positions();
    ASSERT_TRUE(positions);
    const auto rows = drain(*positions);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].account, "DU111");
    EXPECT_EQ(rows[0].contract.symbol, "AAPL");
    EXPECT_EQ(rows[0].position, 100.0);
    EXPECT_EQ(rows[1].contract.symbol, "MSFT");
    EXPECT_FALSE(positions->failure());
  }
  EXPECT_TRUE(peer.wait_for("64"));  // releasing the stream cancelled the subscription

  auto orders = client->all_open_orders();
  ASSERT_TRUE(orders);
  const auto updates = drain(*orders);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(std::get<tws::OpenOrder>(updates[0]).order.lmt_price, 150.25);
  EXPECT_EQ(std::get<tws::OrderStatus>(updates[1]).status, "Submitted");

  std::string req_id;
  {
    auto summary = client->account_summary("All", {"NetLiquidation", "AccountType"});
    ASSERT_TRUE(summary);
    const auto rows = drain(*summary);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, "100000.50");
    EXPECT_EQ(rows[1].tag, "AccountType");
    for (const auto& r : peer.requests()) {
      if (r[0] == "62") {
        EXPECT_EQ(r, (Fields{"62", "1", r[2], "All", "NetLiquidation,AccountType"}));
        req_id = r[2];
      }
    }
  }
  ASSERT_TRUE(peer.wait_for("63"));
  for (const auto& r : peer.requests()) {
    if (r[0] == "63") {
      EXPECT_EQ(r, (Fields{"63", "1", req_id}));
    }
  }
}

TEST(TwsClient, ConcurrentSnapshotsEachGetTheirOwnAnswer) {
  std::atomic<int> asked{0};
  TwsPeer peer([&](TwsPeer& p, const Fields& r) {
    if (r[0] != "61") return;
    if (++asked == 1) {
      p.send(tws_corpus::position("DU111", "AAPL"));
    } else {
      p.send(tws_corpus::position("DU111", "MSFT"));
      p.send(tws_corpus::position("DU111", "IBM"));
    }
    p.send({"62", "1"});
  });
  auto client = connect_to(peer);
  ASSERT_TRUE(client);
  auto first = client->positions();
  auto second = client->positions();
  ASSERT_TRUE(first && second);
  std::vector<std::string> symbols;
  for (const auto& row : drain(*second)) symbols.push_back(row.contract.symbol);
  EXPECT_EQ(symbols, (std::vector<std::string>{"MSFT", "IBM"}));
  symbols.clear();
  for (const auto& row : drain(*first)) symbols.push_back(row.contract.symbol);
  EXPECT_EQ(symbols, (std::vector<std::string>{"AAPL"}));
}

// A TWS that answers a positions request a moment later and whose cancel drops what it has
// not sent yet. Two callers take and release snapshots side by side: a release that decided
// to cancel must send its cancel before anyone's next request, or that request is cancelled
// unanswered and times out empty.
TEST(TwsClient, ReleasingASnapshotNeverCancelsTheNextCallersRequest) {
  struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    int requests = 0;
    bool done = false;
  } pending;
  TwsPeer peer([&](TwsPeer&, const Fields& r) {
    std::lock_guard lock(pending.mutex);
    if (r[0] == "61") ++pending.requests;
    if (r[0] == "64") pending.requests = 0;
    pending.changed.notify_all();
  });
  std::thread answering([&] {
    std::unique_lock lock(pending.mutex);
    for (;;) {
      pending.changed.wait(lock, [&] { return pending.done || pending.requests > 0; });
      if (pending.done) return;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      lock.lock();
      if (pending.requests == 0) continue;  // cancelled meanwhile
      --pending.requests;
      peer.send(tws_corpus::position("DU111", "AAPL"));
      peer.send({"62", "1"});
    }
  });
  auto client = connect_to(peer);
  const auto take_snapshots = [&] {
    int unanswered = 0;
    for (int i = 0; i < 300 && client; ++i) {
      auto rows = client->positions();
      if (!rows) return -1;
      while (rows->next_until(std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
      }
      if (rows->timed_out()) ++unanswered;
    }
    return unanswered;
  };
  auto other = std::async(std::launch::async, take_snapshots);
  const int unanswered = take_snapshots();
  const int other_unanswered = other.get();
  {
    std::lock_guard lock(pending.mutex);
    pending.done = true;
    pending.changed.notify_all();
  }
  answering.join();
  ASSERT_TRUE(client);
  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(other_unanswered, 0);
}

TEST(TwsClient, OrdersRouteByIdWithErrorsAndNotices) {
  TwsPeer peer([](TwsPeer& p, const Fields& r) {
    if (r[0] == "3" && r[1] == "100") {
      p.send(tws_corpus::open_order(176, "100"));
      p.send(tws_corpus::order_status("100"));
      p.send({"4", "2", "100", "399", "Order Message: Warning: held until the open", ""});
    } else if (r[0] == "3" && r[1] == "101") {
      p.send({"4", "2", "101", "201", "Order rejected - reason: no trading permissions", ""});
    } else if (r[0] == "4" && r[2] == "100") {
      p.send(tws_corpus::open_order(176, "100"));
      p.send(tws_corpus::order_status("100", "Cancelled"));
      p.send({"4", "2", "100", "202", "Order Canceled - reason:", ""});
    } else if (r[0] == "4") {
      p.send({"4", "2", r[2], "10147", "OrderId " + r[2] + " that needs to be cancelled is not found.", ""});
    }
  });
  auto client = connect_to(peer);
  ASSERT_TRUE(client);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates);

  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 100;
  order.order_type = "LMT";
  order.lmt_price = 150.25;
  auto placed = client->submit_order(100, tws::stock_contract("AAPL"), order);
  ASSERT_TRUE(placed);
  EXPECT_EQ(next_item<tws::OpenOrder>(*placed).order_id, 100);
  EXPECT_EQ(next_item<tws::OrderStatus>(*placed).status, "Submitted");
  EXPECT_EQ(next_item<tws::Notice>(*placed).code, 399);
  EXPECT_FALSE(placed->failure());

  auto rejected = client->submit_order(101, tws::stock_contract("AAPL"), order);
  ASSERT_TRUE(rejected);
  EXPECT_FALSE(rejected->next().has_value());
  ASSERT_TRUE(rejected->failure());
  EXPECT_EQ(rejected->failure()->text(), "Order rejected - reason: no trading permissions (code 201)");

  auto cancel = client->cancel_order(100, "");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(next_item<tws::OrderStatus>(*cancel).status, "Cancelled");  // the OPEN_ORDER is not a cancel's
  const auto cancelled = next_item<tws::Notice>(*cancel);
  EXPECT_EQ(cancelled.code, 202);
  EXPECT_EQ(cancelled.id, 100);
  EXPECT_FALSE(cancel->failure());

  auto unknown = client->cancel_order(555, "");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->next().has_value());
  EXPECT_EQ(unknown->failure()->text(), "OrderId 555 that needs to be cancelled is not found. (code 10147)");

  // The order-update stream saw every order message, errors as notices.
  std::vector<std::string> seen;
  while (seen.size() < 8) {
    auto item = updates->next_until(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    ASSERT_TRUE(item);
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, tws::OpenOrder>) seen.push_back("open " + std::to_string(m.order_id));
          if constexpr (std::is_same_v<M, tws::OrderStatus>) seen.push_back("status " + m.status);
          if constexpr (std::is_same_v<M, tws::Notice>) seen.push_back("notice " + std::to_string(m.code));
        },
        *item);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"open 100", "status Submitted", "notice 399", "notice 201",
                                            "open 100", "status Cancelled", "notice 202", "notice 10147"}));

  const auto requests = peer.requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0][0], "3");
  EXPECT_EQ(requests[0][1], "100");
  EXPECT_EQ(requests[2], (Fields{"4", "1", "100", ""}));
}

TEST(TwsClient, LookupsPnlAndNotices) {
  TwsPeer peer([](TwsPeer& p, const Fields& r) {
    if (r[0] == "81") {
      p.send({"79", r[1], "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "1", "OPT", "APPLE INC", ""});
    } else if (r[0] == "9" && r[4] == "AAPL") {
      p.send(tws_corpus::contract_data(176, r[2]));
      p.send(tws_corpus::contract_data(176, r[2]));
      p.send({"52", "1", r[2]});
    } else if (r[0] == "9") {
      p.send({"4", "2", r[2], "200", "No security definition has been found for the request", ""});
    } else if (r[0] == "92") {
      p.send({"94", r[1], "-12.5", "3.25", tws_corpus::kUnsetDouble});
      p.send({"4", "2", "-1", "1100", "Connectivity between IB and Trader Workstation has been lost.", ""});
      p.send({"4", "2", "77777", "300", "Can't find EId with tickerId:77777", ""});
    }
  });
  auto client = connect_to(peer);
  ASSERT_TRUE(client);

  auto symbols = client->matching_symbols("AAP");
  ASSERT_TRUE(symbols) << symbols.error().text();
  ASSERT_EQ(symbols->size(), 1u);
  EXPECT_EQ((*symbols)[0].contract.description, "APPLE INC");
  EXPECT_EQ((*symbols)[0].derivative_sec_types, (std::vector<std::string>{"OPT"}));

  auto details = client->contract_details(tws::stock_contract("AAPL"));
  ASSERT_TRUE(details) << details.error().text();
  ASSERT_EQ(details->size(), 2u);
  EXPECT_EQ((*details)[0].long_name, "APPLE INC");

  auto none = client->contract_details(tws::stock_contract("NOPE"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (tws::TwsError::from_tws(200, "No security definition has been found for the request")));

  auto notices = client->notices();
  ASSERT_TRUE(notices);
  std::string pnl_id;
  {
    auto pnl = client->pnl("DU111", "");
    ASSERT_TRUE(pnl);
    auto update = pnl->next_until(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->daily_pnl, -12.5);
    EXPECT_EQ(update->unrealized_pnl, 3.25);
    EXPECT_EQ(update->realized_pnl, std::nullopt);
    for (const auto& r : peer.requests()) {
      if (r[0] == "92") {
        EXPECT_EQ(r, (Fields{"92", r[1], "DU111", ""}));
        pnl_id = r[1];
      }
    }
    // A connection-level notice and an error for an id nobody waits for: neither breaks
    // the P&L stream.
    auto lost = notices->next_until(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->code, 1100);
    EXPECT_EQ(lost->id, -1);
    auto stray = notices->next_until(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->code, 300);
    EXPECT_TRUE(pnl->poll().nothing());
  }
  ASSERT_TRUE(peer.wait_for("93"));
  for (const auto& r : peer.requests()) {
    if (r[0] == "93") {
      EXPECT_EQ(r, (Fields{"93", pnl_id}));
    }
  }
}

TEST(TwsClient, AnEndedConnectionFailsEveryOpenStreamAtOnce) {
  using Cause = tws::TwsError::Cause;
  struct Case {
    const char* name;
    std::function<void(TwsPeer&)> fault;
    std::string error;
    Cause cause;
  };
  const std::vector<Case> cases = {
      {"peer closes", [](TwsPeer& p) { p.close(); }, "TWS closed the connection", Cause::closed},
      {"peer resets", [](TwsPeer& p) { p.reset(); }, "connection reset by peer", Cause::reset},
      {"peer closes mid-message",
       [](TwsPeer& p) {
         p.send_raw(tws_corpus::frame(tws_corpus::order_status()).substr(0, 12));
         p.close();
       },
       "TWS closed the connection", Cause::closed},
      {"length over the cap", [](TwsPeer& p) { p.send_raw(std::string("\x7f\xff\xff\xff", 4)); },
       "TWS sent a message of 2147483647 bytes, over the limit of 16777216 bytes", Cause::malformed},
      {"malformed message",
       [](TwsPeer& p) {
         auto status = tws_corpus::order_status();
         status[1] = "x";
         p.send(status);
         p.send(tws_corpus::order_status());  // never read as if nothing happened
       },
       "malformed ORDER_STATUS message: field 2 (orderId): not a whole number: \"x\"", Cause::malformed},
      {"payload not NUL-terminated", [](TwsPeer& p) { p.send_raw(std::string("\0\0\0\x02" "3x", 6)); },
       "malformed TWS message: its last field is not NUL-terminated", Cause::malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwsPeer::Options quiet;  // no farm notice to race with the notice listener
    quiet.on_start = [](TwsPeer& p) { p.send({"9", "1", "100"}); };
    TwsPeer peer([&](TwsPeer& p, const Fields& r) {
      if (r[0] == "92") c.fault(p);
    }, quiet);
    auto client = connect_to(peer);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();
    auto positions = client->positions();
    auto notices = client->notices();
    auto pnl = client->pnl("DU111", "");
    ASSERT_TRUE(updates && positions && notices && pnl);
    EXPECT_FALSE(updates->next().has_value());
    EXPECT_FALSE(positions->next().has_value());
    EXPECT_FALSE(notices->next().has_value());
    EXPECT_FALSE(pnl->next().has_value());
    for (const auto& failure : {updates->failure(), positions->failure(), notices->failure(), pnl->failure()}) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->text(), c.error);
      EXPECT_EQ(failure->cause, c.cause);
    }
    // Later requests fail at once with the same reason.
    auto accounts = client->managed_accounts();
    ASSERT_FALSE(accounts);
    EXPECT_EQ(accounts.error().text(), c.error);
    EXPECT_EQ(accounts.error().cause, c.cause);
  }
}

TEST(TwsClient, BlockingCallsGiveUpAfterTheRequestTimeout) {
  TwsPeer peer;  // answers nothing after the handshake
  tws::ConnectOptions options;
  options.request_timeout = std::chrono::milliseconds(150);
  auto client = connect_to(peer, options);
  ASSERT_TRUE(client);
  const auto accounts = client->managed_accounts();
  EXPECT_EQ(accounts.error().text(),
            "TWS did not answer the managed accounts request (REQ_MANAGED_ACCTS) within 150 ms");
  EXPECT_EQ(accounts.error().cause, tws::TwsError::Cause::timed_out);
  EXPECT_EQ(client->matching_symbols("AAP").error().text(),
            "TWS did not answer the symbol search (REQ_MATCHING_SYMBOLS) within 150 ms");
  EXPECT_EQ(client->contract_details(tws::stock_contract("AAPL")).error().text(),
            "TWS did not answer the contract details request (REQ_CONTRACT_DATA) within 150 ms");
}

// A TWS that stops reading must not hold senders for ever: a send that cannot finish within
// the send timeout ends the connection, and every sender, waiting or not, learns why.
TEST(TwsClient, ASendThatTwsDoesNotTakeInEndsTheConnection) {
  std::promise<void> resume;
  std::shared_future<void> resumed = resume.get_future().share();
  TwsPeer::Options peer_options;
  peer_options.receive_buffer = 4096;
  TwsPeer peer([resumed](TwsPeer&, const Fields& r) {
    if (r[0] == "62") resumed.wait();  // reads nothing more until the test is done
  }, peer_options);
  struct Resume {  // before the peer goes, even when an assertion returns early
    std::promise<void>& promise;
    ~Resume() { promise.set_value(); }
  } resume_at_end{resume};
  tws::ConnectOptions options;
  options.send_timeout = std::chrono::milliseconds(200);
  auto client = connect_to(peer, options);
  ASSERT_TRUE(client);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates);

  // Large requests from two threads fill every buffer between the two sides.
  const std::vector<std::string> tags{std::string(256 * 1024, 'T')};
  const auto send_until_refused = [&] {
    for (int i = 0; i < 400; ++i) {
      auto summary = client->account_summary("All", tags);
      if (!summary) return summary.error().text();
    }
    return std::string("(every send went through)");
  };
  const auto started = std::chrono::steady_clock::now();
  auto other = std::async(std::launch::async, send_until_refused);
  const std::string first = send_until_refused();
  ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const std::string second = other.get();
  const auto took = std::chrono::steady_clock::now() - started;

  const std::string stopped = "TWS stopped reading: a request could not be sent within 200 ms";
  EXPECT_EQ(first, stopped);
  EXPECT_EQ(second, stopped);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_FALSE(client->connected());
  EXPECT_FALSE(updates->next().has_value());
  ASSERT_TRUE(updates->failure());
  EXPECT_EQ(updates->failure()->text(), stopped);
}

TEST(TwsClient, ReleasingTheLastHolderClosesAndEndsBlockedReads) {
  TwsPeer peer;
  auto client = connect_to(peer);
  ASSERT_TRUE(client);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates);
  auto reader = std::async(std::launch::async, [&] { return updates->next().has_value(); });
  std::weak_ptr<tws::TwsApi> weak = client;
  client.reset();
  EXPECT_TRUE(weak.expired());  // the reader thread held nothing of the client
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_EQ(updates->failure()->text(), "connection closed");
  EXPECT_EQ(updates->failure()->cause, tws::TwsError::Cause::closed);
  updates->cancel();  // the client is gone: nothing to send, nothing to crash
}

TEST(TwsClient, HandshakeFailuresSayWhy) {
  using Cause = tws::TwsError::Cause;
  const auto refused_error = connect_failure("127.0.0.1:" + std::to_string(vellix_test::unused_loopback_port()));
  const std::string refused = refused_error.text();
  EXPECT_EQ(refused_error.cause, Cause::refused) << refused;
  EXPECT_NE(refused.find("Connection refused"), std::string::npos) << refused;
  EXPECT_EQ(refused.rfind("connect to 127.0.0.1:", 0), 0u) << refused;
  const auto bad_address = connect_failure("localhost");
  EXPECT_EQ(bad_address.text(), "invalid TWS address \"localhost\": expected HOST:PORT");
  EXPECT_EQ(bad_address.cause, Cause::bad_address);

  struct Case {
    const char* name;
    TwsPeer::Options options;
    std::string error;  // {} stands for the peer's address
    Cause cause;
  };
  TwsPeer::Options in_use;
  in_use.on_start = [](TwsPeer& p) {
    p.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
    p.send({"4", "2", "-1", "326", "Unable to connect as the client id is already in use. Retry with a unique client id.", ""});
    p.close();
  };
  TwsPeer::Options reset;
  reset.on_start = [](TwsPeer& p) { p.reset(); };
  TwsPeer::Options no_answer;
  no_answer.answer_version = false;
  TwsPeer::Options old_server;
  old_server.server_version = 151;
  TwsPeer::Options binary_server;
  binary_server.server_version = 201;
  TwsPeer::Options silent;
  silent.silent_start = true;
  TwsPeer::Options refused_start;
  refused_start.on_start = [](TwsPeer& p) {
    p.send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
    p.send({"4", "2", "-1", "502", "Couldn't connect to TWS.", ""});
  };
  const std::vector<Case> cases = {
      {"client id in use", in_use,
       "connection reset by TWS during the handshake: Unable to connect as the client id is already in use. "
       "Retry with a unique client id. (code 326)",
       Cause::reset},
      {"reset after START_API", reset, "connection reset by TWS during the handshake: connection reset by peer",
       Cause::reset},
      {"closed before answering", no_answer, "connection reset by TWS during the handshake", Cause::reset},
      {"too old", old_server,
       "TWS server version 151 is outside the range this client speaks (157..176); update TWS or IB Gateway",
       Cause::unsupported_version},
      {"too new", binary_server,
       "TWS server version 201 is outside the range this client speaks (157..176); update TWS or IB Gateway",
       Cause::unsupported_version},
      {"no next valid id", silent, "TWS at {} did not send its first next valid order id within 300 ms",
       Cause::timed_out},
      {"error, then silence", refused_start,
       "TWS at {} did not send its first next valid order id within 300 ms; it said: Couldn't connect to "
       "TWS. (code 502)",
       Cause::timed_out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwsPeer peer(nullptr, c.options);
    tws::ConnectOptions options;
    options.connect_timeout = std::chrono::milliseconds(300);
    std::string expected = c.error;
    if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, peer.address());
    const tws::TwsError failure = connect_failure(peer.address(), options);
    EXPECT_EQ(failure.text(), expected);
    EXPECT_EQ(failure.cause, c.cause);
  }
}

// Market data: the request's exact fields, its ticks (a -1 price arrives absent), its
// notices, ticks for a ticker nobody asked for dropped, TWS's refusal failing only its own
// request, and the cancel on release.
TEST(TwsClient, MarketDataStreamsItsOwnTicksAndNoticesAndCancelsOnRelease) {
  TwsPeer peer([](TwsPeer& p, const Fields& r) {
    if (r[0] != "1") return;
    const std::string& id = r[2];
    if (r[4] == "NOPE") {
      p.send({"4", "2", id, "354", "Requested market data is not subscribed.Delayed market data is available.", ""});
      return;
    }
    p.send(tws_corpus::tick_req_params(id));
    p.send(tws_corpus::market_data_type(id, "3"));
    p.send({"4", "2", id, "10167", "Requested market data is not subscribed. Displaying delayed market data.", ""});
    p.send(tws_corpus::tick_price("999999", "66", "1.5"));  // nobody's ticker
    p.send(tws_corpus::tick_price(id, "66", "-1", "0"));
    p.send(tws_corpus::tick_price(id, "68", "189.5", "7"));
    p.send(tws_corpus::tick_string(id, "88", "1710511200"));
  });
  auto client = connect_to(peer);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->market_data_type(tws::market_data_types::kDelayed));

  auto refused = client->market_data(tws::stock_contract("NOPE"));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->next_until(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
  EXPECT_EQ(refused->failure(),
            (tws::TwsError::from_tws(354, "Requested market data is not subscribed.Delayed market data is available.")));

  std::string id;
  {
    auto ticks = client->market_data(tws::stock_contract("AAPL"));
    ASSERT_TRUE(ticks) << ticks.error().text();
    std::vector<tws::MarketDataItem> got;
    while (got.size() < 6) {
      auto item = ticks->next_until(std::chrono::steady_clock::now() + std::chrono::seconds(2));
      ASSERT_TRUE(item) << "after " << got.size() << " items";
      got.push_back(std::move(*item));
    }
    const auto* notice = std::get_if<tws::Notice>(&got[2]);
    ASSERT_TRUE(notice);
    id = std::to_string(notice->id);
    const std::vector<tws::MarketDataItem> want = {
        tws::TickParams{0.01, "9c0001", 3},
        tws::MarketDataTypeChange{3},
        tws::Notice{notice->id, 10167, "Requested market data is not subscribed. Displaying delayed market data.", ""},
        tws::PriceTick{66, std::nullopt, 0, 0},
        tws::PriceTick{68, 189.5, 7, 0},
        tws::StringTick{88, "1710511200"},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(ticks->poll().nothing());
  }
  ASSERT_TRUE(peer.wait_for("2"));
  std::vector<Fields> sent;
  for (const auto& r : peer.requests()) {
    if (r[0] == "1" || r[0] == "2" || r[0] == "59") sent.push_back(r);
  }
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], (Fields{"59", "1", "3"}));
  EXPECT_EQ(sent[2], (Fields{"1", "11", id, "0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", "", "0", "",
                             "0", "0", ""}));
  EXPECT_EQ(sent[3], (Fields{"2", "2", id}));
}
