#include "ibkr/quote_feed.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "base/debug.hpp"
#include "ibkr/error_cause.hpp"
#include "ibkr/quote_ticks.hpp"

namespace vellix_core::ibkr {

// Shared by the map and the reader thread, so it lives until both have let go of it.
struct QuoteFeed::Request {
  std::string symbol;
  tws::Stream<tws::MarketDataItem> stream;
  // Read while waiting for TWS's first answer; the reader delivers them first.
  std::vector<tws::MarketDataItem> early;
  // Made once delayed data was allowed: a "not subscribed" answer now is final.
  bool delayed_allowed = false;
};

namespace {

using Clock = std::chrono::steady_clock;

// Reads until TWS's first word on the request: a tick, the market data type, a notice or a
// refusal. The tick parameters come before any of them and do not count. Silence up to the
// deadline counts as taken (a quiet market sends nothing).
std::optional<tws::TwsError> await_first_answer(QuoteFeed::Request& request, Clock::time_point deadline) {
  // Every pass uses the same deadline, so tick parameters followed by silence do not lengthen the
  // wait.
  for (;;) {
    auto item = request.stream.next_until(deadline);
    if (!item) {
      // No item means one of three things: the deadline passed, the stream failed, or it ended
      // without either, which gets an error of its own.
      if (request.stream.timed_out()) return std::nullopt;
      if (auto failed = request.stream.failure()) return failed;
      return tws::TwsError{tws::TwsError::Cause::unanswered, "the market data request ended without an answer"};
    }
    const bool decides = !std::holds_alternative<tws::TickParams>(*item);
    request.early.push_back(std::move(*item));
    if (decides) return std::nullopt;
  }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

bool wants_delayed_data(const tws::TwsError& error) {
  return error.code == 354 || error.code == 10089;
}

QuoteFeed::QuoteFeed(std::weak_ptr<tws::TwsApi> client, Timing timing)
    : client_(std::move(client)), timing_(timing) {}

tws::TwsResult<std::shared_ptr<QuoteFeed::Request>> QuoteFeed::request(tws::TwsApi& client,
                                                                        const std::string& symbol) {
  auto stream = client.market_data(tws::stock_contract(symbol));
  if (!stream) return stream.error();
  auto made = std::make_shared<Request>();
  made->symbol = symbol;
  made->stream = std::move(*stream);
  std::lock_guard lock(mutex_);
  made->delayed_allowed = delayed_allowed_;
  return made;
}

tws::TwsResult<void> QuoteFeed::allow_delayed(tws::TwsApi& client) {
  {
    std::lock_guard lock(mutex_);
    if (delayed_allowed_) return {};
  }
  // The flag is set only after the send succeeded, so a failed send is tried again at the next
  // refused symbol.
  if (auto sent = client.market_data_type(tws::market_data_types::kDelayed); !sent) return sent.error();
  std::lock_guard lock(mutex_);
  delayed_allowed_ = true;
  return {};
}

Result<void> QuoteFeed::subscribe(const std::vector<std::string>& symbols) {
  std::lock_guard serial(subscribe_mutex_);
  std::vector<std::string> refused;
  // The first refusal's: a program acting on the answer acts on the first symbol it names.
  std::optional<Error::Cause> refusal;
  for (const auto& symbol : symbols) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return Error::config("IBKR client disconnected", Error::Cause::disconnected);
      if (requests_.count(symbol) != 0) continue;
    }
    auto client = this->client();
    if (!client) return Error::config("IBKR client disconnected", Error::Cause::disconnected);
    auto made = request(*client, symbol);
    std::optional<tws::TwsError> failure;
    if (made) failure = await_first_answer(**made, Clock::now() + timing_.quote_first_answer);
    if (made && failure && wants_delayed_data(*failure) && !(*made)->delayed_allowed) {
      if (auto allowed = allow_delayed(*client); !allowed) {
        made = allowed.error();
      } else {
        made = request(*client, symbol);
        failure = made ? await_first_answer(**made, Clock::now() + timing_.quote_first_answer) : std::nullopt;
      }
    }
    client.reset();  // a disconnect while we wait must not be held up by our copy
    if (!made) failure = made.error();
    if (failure) {
      refused.push_back(fmt::format("{}: {}", symbol, failure->text()));
      if (!refusal) refusal = cause_of(*failure);
      continue;
    }
    if (!install(*made)) return Error::config("IBKR client disconnected", Error::Cause::disconnected);
  }
  if (!refused.empty()) {
    return Error::config(fmt::format("Quote subscription failed for {}", joined(refused, "; ")), *refusal);
  }
  return ok();
}

bool QuoteFeed::install(const std::shared_ptr<Request>& request) {
  std::shared_ptr<Request> replaced;
  std::optional<EventSender> events;
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    // close sets the flag and empties the map under this same lock. A request is therefore either
    // in the map in time for close to cancel it, or cancelled below.
    closed = closed_;
    if (!closed) {
      replaced = std::exchange(requests_[request->symbol], request);
      // Read under the lock that registered the request, to pair with attach, which stores the
      // channel and collects the map in one step: whichever of the two comes second starts the
      // reader.
      events = events_;
    }
  }
  if (closed) {
    request->stream.cancel();
    return false;
  }
  if (replaced) replaced->stream.cancel();  // its reader ends quietly
  if (events) start_reader(request, *events);
  return true;
}

void QuoteFeed::attach(const EventSender& events) {
  std::vector<std::shared_ptr<Request>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_ = events;
    for (const auto& [symbol, request] : requests_) waiting.push_back(request);
  }
  for (const auto& request : waiting) start_reader(request, events);
}

void QuoteFeed::start_reader(const std::shared_ptr<Request>& request, const EventSender& events) {
  try {
    // Nobody joins the thread, so its own copies of the feed and the request keep both alive while
    // it runs. shared_from_this needs the feed to be owned by a shared_ptr.
    std::thread([self = shared_from_this(), request, events] { self->read(request, events); }).detach();
  } catch (const std::system_error& error) {
    debug::print_line("[ibkr] could not start the quote thread for {}: {}", request->symbol, error.what());
  }
}

void QuoteFeed::read(const std::shared_ptr<Request>& request, const EventSender& events) {
  QuoteTicks ticks(request->symbol);
  // True for an item that means no quote; false only when the channel did not take the event,
  // which ends the reader.
  const auto deliver = [&](const tws::MarketDataItem& item) {
    auto quote = ticks.quote_from(item);
    return !quote || events.send(broker::event::PriceUpdate{std::move(*quote)});
  };
  for (const auto& item : std::exchange(request->early, {})) {
    if (!deliver(item)) return;  // nobody receives any more
  }
  while (auto item = request->stream.next()) {
    if (!deliver(*item)) return;
  }
  if (auto failure = request->stream.failure()) on_failure(request, *failure);
}

void QuoteFeed::on_failure(const std::shared_ptr<Request>& request, const tws::TwsError& error) {
  if (wants_delayed_data(error) && !request->delayed_allowed) {
    if (auto client = this->client(); client && allow_delayed(*client)) {
      if (auto again = this->request(*client, request->symbol)) {
        // The result can be ignored: false means the feed closed meanwhile, and install has then
        // cancelled the new request.
        install(*again);
        return;
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Compared by pointer, because a newer request may already stand under this symbol and must
    // not be erased.
    if (const auto it = requests_.find(request->symbol); it != requests_.end() && it->second == request) {
      requests_.erase(it);
    }
  }
  debug::print_line("[ibkr] quotes for {} ended: {}", request->symbol, error.text());
}

void QuoteFeed::resubscribe() {
  std::lock_guard serial(subscribe_mutex_);
  std::vector<std::string> symbols;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Only the names are taken here, since request and install lock `mutex_` themselves and it is
    // not recursive.
    for (const auto& [symbol, request] : requests_) symbols.push_back(symbol);
  }
  auto client = this->client();
  if (!client) return;
  for (const auto& symbol : symbols) {
    auto again = request(*client, symbol);
    // When the new request cannot be sent, the old one keeps its place in the map.
    if (!again) {
      debug::print_line("[ibkr] could not request quotes for {} again: {}", symbol, again.error().text());
      continue;
    }
    install(*again);
  }
}

void QuoteFeed::close() {
  std::map<std::string, std::shared_ptr<Request>> requests;
  std::optional<EventSender> events;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // Moved out under the lock and cancelled after it, so a reader that ends meanwhile can still
    // take `mutex_` in on_failure, where it finds the feed closed.
    requests.swap(requests_);
    events.swap(events_);
  }
  for (const auto& [symbol, request] : requests) request->stream.cancel();
}

}  // namespace vellix_core::ibkr
