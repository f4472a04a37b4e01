// Push channel: connect address and upgrade headers, the initial collection and the push
// thread, against a scripted connection.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "dxtrade/ws.hpp"

namespace vellix_core::dxtrade::ws {
namespace {

using namespace std::chrono_literals;
using platform::WsRead;
using platform::WsReadStatus;

std::string sized(const std::string& message) { return std::to_string(message.size()) + "|" + message; }

const std::string kId1 = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kId2 = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

std::string accounts_msg(const std::string& current) {
  return R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":")" + current +
         R"(","paperMoney":true},"availableAccounts":[{"id":"A1","paperMoney":true},{"id":"A2","paperMoney":false}]}})";
}
std::string orders_msg(const std::string& account, const std::string& symbol) {
  return R"({"type":"ORDERS","accountId":")" + account + R"(","body":[{"orderId":1,"instrument":")" + symbol + R"("}]})";
}
std::string quote_msg(const std::string& symbol, double bid) {
  return R"({"type":"QUOTE","body":[{"symbol":")" + symbol + R"(","bid":)" + std::to_string(bid) + "}]}";
}

// What a scripted connection saw; owned by the test so it outlives a connection that the push
// thread destroys.
struct Probe {
  std::atomic<int> reads{0};
  std::atomic<bool> closed{false};
  std::atomic<long> timeout_ms{0};
};

// Plays back a script of reads; an exhausted script reads as timed out after a short pause.
class ScriptedConnection : public WebSocketConnection {
 public:
  ScriptedConnection(std::deque<WsRead> script, Probe& probe) : probe_(probe), script_(std::move(script)) {}
  void set_read_timeout(std::chrono::milliseconds t) override { probe_.timeout_ms = t.count(); }
  WsRead read() override {
    std::unique_lock lock(mutex_);
    if (script_.empty()) {
      lock.unlock();
      std::this_thread::sleep_for(5ms);
      return {WsReadStatus::TimedOut, {}};
    }
    auto r = std::move(script_.front());
    script_.pop_front();
    ++probe_.reads;
    return r;
  }
  void close() override { probe_.closed = true; }

 private:
  Probe& probe_;
  std::mutex mutex_;
  std::deque<WsRead> script_;
};

WsRead text(std::string s) { return {WsReadStatus::Text, std::move(s)}; }

TEST(PushAddress, ConnectAddressAndUpgradeHeaders) {
  EXPECT_EQ(connect_address("https://trade.example.com:8443"),
            "wss://trade.example.com:8443/client/connector?X-Atmosphere-tracking-id=0"
            "&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
            "&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8"
            "&X-atmo-protocol=true&sessionState=dx-new&guest-mode=false");
  EXPECT_EQ(connect_address("http://127.0.0.1:9000").rfind("ws://127.0.0.1:9000/client/connector?", 0), 0u);

  auto req = upgrade_request("https://trade.example.com:8443", "JSESSIONID=abc; dx=1");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "trade.example.com:8443"},
      {"Cookie", "JSESSIONID=abc; dx=1"},
      {"Origin", "https://trade.example.com:8443"},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", ""},
  };
  EXPECT_EQ(req.headers, expected);
  EXPECT_EQ(upgrade_request("host.only/path", "").headers[0].second, "host.only");
}

const CollectionTiming kFast{50ms, 300ms, 100ms};

TEST(InitialCollection, SettlesAfterAccountsAndKeepsTheFirstTrackingId) {
  Probe probe;
  ScriptedConnection conn({
      text(sized(kId1) + sized(orders_msg("A1", "AAPL"))),  // buffered: no current account yet
      {WsReadStatus::TimedOut, {}},
      text(sized(kId2) + sized(accounts_msg("A1"))),        // a later id replaces the first
      text(sized("{bad json") + sized(quote_msg("MSFT", 10.5))),
      text(sized("00000000-0000-0000-0000-000000000000")),  // ignored: an id is held
  }, probe);
  Handshake hs;
  collect_initial_state(conn, hs, kFast);
  EXPECT_EQ(probe.timeout_ms, 50);
  EXPECT_EQ(hs.tracking_id, kId2);
  ASSERT_TRUE(hs.state.current_account_id());
  EXPECT_EQ(*hs.state.current_account_id(), "A1");
  EXPECT_EQ(hs.state.accounts.size(), 2u);
  ASSERT_EQ(hs.state.orders.size(), 1u);
  EXPECT_EQ(hs.state.orders[0].instrument, "AAPL");
  ASSERT_EQ(hs.state.quotes.count("MSFT"), 1u);
  EXPECT_EQ(hs.state.quotes["MSFT"].bid, 10.5);
  EXPECT_EQ(hs.state.connection_status, "Connected");
  EXPECT_TRUE(hs.state.connected);
  EXPECT_EQ(probe.reads, 5);
}

TEST(InitialCollection, CloseRightAfterTheUpgradeStillConnects) {
  Probe probe;
  ScriptedConnection conn({{WsReadStatus::Close, {}}, text(sized(accounts_msg("A1")))}, probe);
  Handshake hs;
  collect_initial_state(conn, hs, kFast);
  EXPECT_EQ(hs.tracking_id, "");
  EXPECT_TRUE(hs.state.connected);
  EXPECT_EQ(hs.state.connection_status, "Connected");
  EXPECT_TRUE(hs.state.accounts.empty());
  EXPECT_EQ(probe.reads, 1);
}

TEST(InitialCollection, UndecodableAccountsDoNotStartTheSettlePeriod) {
  Probe probe;
  ScriptedConnection conn({
      text(sized(R"({"type":"ACCOUNTS","body":{"availableAccounts":7}})")),
      text(sized(accounts_msg("A2"))),
  }, probe);
  Handshake hs;
  collect_initial_state(conn, hs, kFast);
  ASSERT_TRUE(hs.state.current_account_id());
  EXPECT_EQ(*hs.state.current_account_id(), "A2");
}

TEST(PushThread, DeliversEventsInOrderWithHeartbeatsThenClosesTheChannel) {
  Probe probe;
  auto conn = std::make_unique<ScriptedConnection>(std::deque<WsRead>{
      text(sized(quote_msg("AAPL", 1.5)) + sized(kId1) + sized(quote_msg("MSFT", 2.5))),
      {WsReadStatus::TimedOut, {}},
      {WsReadStatus::Binary, "\x01"},
      text(sized(orders_msg("A1", "TSLA"))),
      {WsReadStatus::Close, {}},
  }, probe);
  DxTradeStreamer streamer(std::move(conn), 20ms);
  auto stream = std::move(streamer).start_streaming();
  ASSERT_TRUE(stream);
  std::vector<std::size_t> kinds;
  broker::BrokerEvent ev;
  while (stream->events.recv_for(5s, ev) == RecvStatus::Ok) kinds.push_back(ev.index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{6, 6, 10, 3}));
  stream->thread.join();
  EXPECT_TRUE(probe.closed);
  EXPECT_EQ(probe.timeout_ms, 20);
}

TEST(PushThread, EndsAndClosesOnceTheReceiverIsGone) {
  Probe probe;
  auto conn = std::make_unique<ScriptedConnection>(std::deque<WsRead>{}, probe);
  auto stream = broker::start(std::make_unique<DxTradeStreamer>(std::move(conn), 10ms));
  ASSERT_TRUE(stream);
  broker::BrokerEvent ev;
  ASSERT_EQ(stream->events.recv_for(5s, ev), RecvStatus::Ok);
  EXPECT_EQ(ev.index(), 10u);  // idle: a heartbeat per expired read
  auto thread = std::move(stream->thread);
  { auto gone = std::move(stream->events); }
  thread.join();
  EXPECT_TRUE(probe.closed);
}

// Every read times out; each ping is answered or not.
class QuietConnection : public WebSocketConnection {
 public:
  QuietConnection(bool answers, Probe& probe) : answers_(answers), probe_(probe) {}
  void set_read_timeout(std::chrono::milliseconds) override {}
  WsRead read() override {
    std::this_thread::sleep_for(2ms);
    if (answers_ && pinged_) pongs_ += 1;
    pinged_ = false;
    return {WsReadStatus::TimedOut, {}};
  }
  void ping() override { pinged_ = true; }
  std::uint64_t pongs() const override { return pongs_; }
  void close() override { probe_.closed = true; }

 private:
  bool answers_;
  Probe& probe_;
  std::atomic<bool> pinged_{false};
  std::atomic<std::uint64_t> pongs_{0};
};

// Open but silent, pings unanswered: two heartbeats, then the channel ends at the third
// time-out. A channel that answers its pings stays however quiet it is.
TEST(PushThread, EndsAfterThreeSilentReadsButNotWhilePingsAreAnswered) {
  for (const bool answers : {false, true}) {
    Probe probe;
    auto stream = broker::start(std::make_unique<DxTradeStreamer>(std::make_unique<QuietConnection>(answers, probe), 2ms));
    ASSERT_TRUE(stream);
    int heartbeats = 0;
    broker::BrokerEvent ev;
    while (heartbeats < 20 && stream->events.recv_for(5s, ev) == RecvStatus::Ok) ++heartbeats;
    EXPECT_EQ(heartbeats, answers ? 20 : 2) << answers;
    auto thread = std::move(stream->thread);
    { auto gone = std::move(stream->events); }
    thread.join();
    EXPECT_TRUE(probe.closed);
  }
}

}  // namespace
}  // namespace vellix_core::dxtrade::ws
