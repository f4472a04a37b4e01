#include "connect/supervisor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "broker/account_guard.hpp"
#include "broker/state.hpp"
#include "connect/backoff.hpp"
#include "connect/connect.hpp"
#include "connect/session_handle.hpp"
#include "connect/reconcile.hpp"

namespace vellix_core::reconnect {

namespace {

namespace event = broker::event;
using Clock = std::chrono::steady_clock;

// How often the watching thread looks whether it was stopped while the stream is quiet.
constexpr std::chrono::milliseconds kStopCheck{100};

struct Fresh {
  broker::BrokerSession session;
  broker::EventStream stream;
};

std::string unread_line(const broker::UnreadSnapshot& unread) {
  const char* what = unread.kind == broker::UnreadSnapshot::Kind::positions ? "positions"
                     : unread.kind == broker::UnreadSnapshot::Kind::orders  ? "orders"
                                                                             : "account figures";
  return fmt::format("the {} could not be read again: {}", what, unread.reason);
}

}  // namespace

std::optional<std::string> stop_reason(const Error& failure) {
  if (failure.kind() == ErrorKind::Login) return failure.display();
  if (failure.cause() == Error::Cause::session) {
    return fmt::format("the platform refused the session right after a fresh login: {}", failure.display());
  }
  if (failure.cause() == Error::Cause::configuration || failure.kind() == ErrorKind::LiveAccountGuard) {
    return failure.display();
  }
  return std::nullopt;
}

SupervisorOptions supervisor_options(const config::Config& config, std::optional<std::int32_t> client_id,
                                     ConnectOptions connect_options) {
  SupervisorOptions options;
  config::Config pinned = config;
  if (client_id) pinned.broker.client_id = *client_id;
  connect_options.ibkr_walk_client_ids = false;
  options.connect = [pinned, connect_options] { return vellix_core::connect(pinned, connect_options); };
  options.counts_logins = config.broker.broker_type == config::BrokerType::dxtrade;
  return options;
}

struct Supervisor::Core {
  SupervisorOptions options;
  std::shared_ptr<SessionHandle> handle;
  std::unique_ptr<broker::BrokerStreamer> first_streamer;
  // What the consumer was told, folded: the "before" of the next gap. The thread's own.
  state::AppState state;
  // The current session's order check, fed every event before it goes on. Set by the thread
  // under `mutex`, read elsewhere under it.
  std::shared_ptr<broker::EventSink> feed;
  std::deque<Clock::time_point> logins;
  // When the last event before a gap came: the fills from then on are read again after it,
  // as any later fill's own event may have been lost with the link. The thread's own.
  std::chrono::system_clock::time_point last_heard = std::chrono::system_clock::now();

  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;
  bool hurry = false;
  bool finished = false;

  bool stopping() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  void pause(std::chrono::milliseconds delay) {
    if (options.wait) {
      options.wait(delay);
      return;
    }
    std::unique_lock lock(mutex);
    wake.wait_for(lock, delay, [&] { return stopped || hurry; });
    hurry = false;
  }

  // The re-login about to be made would pass the bound: why it is not made.
  std::optional<std::string> login_refusal() {
    if (!options.counts_logins) return std::nullopt;
    const auto now = options.now();
    while (!logins.empty() && now - logins.front() >= kReloginWindow) logins.pop_front();
    if (logins.size() < static_cast<std::size_t>(kMaxRelogins)) return std::nullopt;
    return fmt::format("{} re-logins within {} minutes: the platform keeps ending the session", kMaxRelogins,
                       kReloginWindow.count());
  }

  // Attempts until one holds, the supervisor stops, or a failure says not to go on.
  std::optional<Fresh> reconnect(const Sender<broker::BrokerEvent>& out, std::string reason) {
    {
      std::lock_guard lock(mutex);
      hurry = false;
    }
    for (std::int64_t attempt = 1;; ++attempt) {
      const auto delay = reconnect_delay(attempt, options.jitter());
      if (!out.send(event::Reconnecting{attempt, delay.count(), reason})) return std::nullopt;
      pause(delay);
      if (stopping()) return std::nullopt;
      if (auto refused = login_refusal()) {
        (void)out.send(event::ReconnectStopped{*refused});
        return std::nullopt;
      }
      auto session = options.connect();
      if (!session) {
        if (auto why = stop_reason(session.error())) {
          (void)out.send(event::ReconnectStopped{*why});
          return std::nullopt;
        }
        reason = session.error().display();
        continue;
      }
      if (options.counts_logins) logins.push_back(options.now());
      if (!session->streamer) {
        reason = "the new session has no event stream";
        continue;
      }
      auto stream = broker::start(std::move(session->streamer));
      if (!stream) {
        reason = stream.error().display();
        if (session->handle) session->handle->disconnect();
        continue;
      }
      return Fresh{std::move(*session), std::move(*stream)};
    }
  }

  // The fresh session takes over: quotes asked for again, the snapshot sent as events so a
  // consumer's state is rebuilt from it, then what changed during the gap.
  bool take_over(Fresh& fresh, Clock::time_point lost_at, const Sender<broker::BrokerEvent>& out) {
    broker::BrokerSession& session = fresh.session;
    handle->set_target(session.handle);
    {
      std::lock_guard lock(mutex);
      feed = session.risk_feed;
    }
    std::vector<broker::OrderFill> fills;
    // Whole seconds, as the broker's filter reads them: the second of the last event counts.
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(last_heard.time_since_epoch()).count();
    std::optional<std::string> fills_unread;
    if (auto read = session.handle->fills_since(since)) {
      fills = std::move(*read);
    } else if (read.error().cause() != Error::Cause::unsupported) {
      fills_unread = fmt::format("the fills during the gap could not be read: {}", read.error().display());
    }
    std::vector<std::string> changes = gap_changes(state, session.state, fills);
    if (fills_unread) changes.push_back(*fills_unread);
    const auto symbols = handle->subscribed();
    if (!symbols.empty()) {
      if (auto subscribed = session.handle->subscribe_quotes(symbols); !subscribed) {
        changes.push_back(fmt::format("quotes not subscribed again: {}", subscribed.error().display()));
      }
    }
    for (const auto& unread : session.unread) changes.push_back(unread_line(unread));
    if (session.account_mismatch) changes.push_back(broker::account_warning_line(*session.account_mismatch));

    const state::AppState& fresh_state = session.state;
    const std::string account = fresh_state.current_account_id().value_or("");
    if (!out.send(event::Accounts{fresh_state.accounts, fresh_state.current_account})) return false;
    if (!out.send(event::Positions{account, fresh_state.positions})) return false;
    if (!out.send(event::Orders{account, fresh_state.orders})) return false;
    if (fresh_state.metrics && !out.send(event::AccountMetrics{*fresh_state.metrics, account})) return false;
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(options.now() - lost_at);
    std::string summary = gap_summary(gap, changes);
    state = session.state;
    return out.send(event::Reconciled{gap.count(), std::move(changes), std::move(summary)});
  }

  void run(broker::EventStream stream, Sender<broker::BrokerEvent> out) {
    for (;;) {
      for (;;) {
        if (stopping()) return;
        broker::BrokerEvent ev;
        const RecvStatus status = stream.events.recv_until(Clock::now() + kStopCheck, ev);
        if (status == RecvStatus::Timeout) continue;
        if (status == RecvStatus::Closed) break;
        last_heard = std::chrono::system_clock::now();
        if (feed) feed->observe(ev);
        state.apply(ev);
        if (!out.send(std::move(ev))) return;
      }
      const auto lost_at = options.now();
      if (auto gone = handle->target()) {
        handle->set_target(nullptr);
        gone->disconnect();
      }
      auto fresh = reconnect(out, "the broker's event stream ended");
      if (!fresh) return;
      if (!take_over(*fresh, lost_at, out)) return;
      stream = std::move(fresh->stream);
    }
  }
};

Supervisor::Supervisor(broker::BrokerSession first, SupervisorOptions options) : core_(std::make_shared<Core>()) {
  if (!options.now) options.now = [] { return Clock::now(); };
  if (!options.jitter) {
    auto engine = std::make_shared<std::minstd_rand>(std::random_device{}());
    options.jitter = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
  }
  core_->options = std::move(options);
  core_->handle = std::make_shared<SessionHandle>(std::move(first.handle));
  core_->first_streamer = std::move(first.streamer);
  core_->state = std::move(first.state);
  core_->feed = std::move(first.risk_feed);
}

Supervisor::~Supervisor() { stop(); }

std::shared_ptr<broker::BrokerHandle> Supervisor::handle() const { return core_->handle; }

std::shared_ptr<broker::EventSink> Supervisor::risk_feed() const {
  std::lock_guard lock(core_->mutex);
  return core_->feed;
}

Result<Receiver<broker::BrokerEvent>> Supervisor::start() {
  if (!core_->first_streamer) return Error::config("the session has no event stream", Error::Cause::unsupported);
  auto stream = broker::start(std::move(core_->first_streamer));
  if (!stream) return std::move(stream).error();
  auto [tx, rx] = make_channel<broker::BrokerEvent>();
  thread_ = broker::ThreadHandle(std::thread([core = core_, stream = std::move(*stream), tx = std::move(tx)]() mutable {
    core->run(std::move(stream), std::move(tx));
    std::lock_guard lock(core->mutex);
    core->finished = true;
  }));
  return std::move(rx);
}

void Supervisor::try_now() {
  {
    std::lock_guard lock(core_->mutex);
    core_->hurry = true;
  }
  core_->wake.notify_all();
}

bool Supervisor::finished() const {
  std::lock_guard lock(core_->mutex);
  return core_->finished;
}

void Supervisor::stop() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopped = true;
  }
  core_->wake.notify_all();
}

}  // namespace vellix_core::reconnect
