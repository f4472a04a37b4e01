// QuoteFeed: the market data requests of one IBKR session, each turned into PriceUpdate
// events on the streamer's channel.
//
//   auto feed = std::make_shared<QuoteFeed>(client, timing);   // owned by the handle
//   feed->subscribe({"AAPL", "MSFT"});   // requests each new symbol, waits for TWS's first word
//   feed->attach(sender);                // the streamer started: quotes flow from now on
//   feed->resubscribe();                 // TWS lost its data (notice 1101): ask again
//   feed->close();                       // disconnect: every request cancelled
//
// One request per symbol, stock on SMART in USD. A request starts live; when TWS answers that
// the account has no live subscription for it (354, 10089), the session switches to delayed
// data (market data type 3) and the symbol is requested again. Each request is read by its
// own thread once the feed is attached; until then its ticks wait in the client's stream.
//
// The feed holds the client weakly: it never keeps a connection open that disconnect let go.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "broker/broker_event.hpp"
#include "base/channel.hpp"
#include "ibkr/timing.hpp"
#include "ibkr/tws/client.hpp"
#include "base/result.hpp"

namespace vellix_core::ibkr {

class QuoteFeed : public std::enable_shared_from_this<QuoteFeed> {
 public:
  using EventSender = Sender<broker::BrokerEvent>;

  QuoteFeed(std::weak_ptr<tws::TwsApi> client, Timing timing);

  // Requests market data for every symbol not yet subscribed, waiting up to
  // timing.quote_first_answer for TWS's first answer to each. Fails, once all are tried, with
  // TWS's text for each symbol it refused (no such contract, no data of either kind).
  [[nodiscard]] Result<void> subscribe(const std::vector<std::string>& symbols);

  // Quotes go to `events` from now on; requests made before start flowing.
  void attach(const EventSender& events);

  // Requests every subscribed symbol again, for TWS lost its market data (notice 1101).
  void resubscribe();

  // Cancels every request and lets go of the channel; later calls do nothing.
  void close();

  struct Request;  // one market data request for one symbol

 private:
  std::shared_ptr<tws::TwsApi> client() const { return client_.lock(); }
  // Sends REQ_MKT_DATA for the symbol; the request is not registered yet.
  tws::TwsResult<std::shared_ptr<Request>> request(tws::TwsApi& client, const std::string& symbol);
  // Asks TWS for delayed data where live is not available, once per session.
  tws::TwsResult<void> allow_delayed(tws::TwsApi& client);
  // Registers `request` for its symbol (replacing and returning an older one) and starts its
  // reader when attached. False when the feed is closed: the request is cancelled.
  bool install(const std::shared_ptr<Request>& request);
  void start_reader(const std::shared_ptr<Request>& request, const EventSender& events);
  void read(const std::shared_ptr<Request>& request, const EventSender& events);
  // A request that failed while streaming: fall back to delayed data, or give the symbol up.
  void on_failure(const std::shared_ptr<Request>& request, const tws::TwsError& error);

  const std::weak_ptr<tws::TwsApi> client_;
  const Timing timing_;
  std::mutex subscribe_mutex_;  // one subscribe at a time: no symbol is requested twice
  std::mutex mutex_;            // guards everything below
  std::map<std::string, std::shared_ptr<Request>> requests_;
  std::optional<EventSender> events_;
  bool delayed_allowed_ = false;
  bool closed_ = false;
};

// True for TWS's answers that a ticker has no live data for this account but delayed data
// may be had: 354 and 10089.
[[nodiscard]] bool wants_delayed_data(const tws::TwsError& error);

}  // namespace vellix_core::ibkr
