// The supervisor of a long-running consumer's session (the screen, `events --reconnect`):
// when the session's event stream ends it connects again, with backoff, until stopped, and
// after each reconnect rebuilds the state from the fresh snapshot and says what changed.
//
//   Supervisor supervisor(std::move(session), supervisor_options(config));
//   auto events = supervisor.start();       // the events of every session, one stream
//   supervisor.handle()->place_ticket(...);  // refused with cause disconnected while down
//
// Nothing is sent again by a reconnect: a request whose answer the loss cut off stays the
// adapter's "outcome unknown", and the reconciliation shows what became of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "broker/broker.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"

namespace vellix_core::reconnect {

// DXtrade's bound on re-logins: a session that keeps being ended is not mended by logging in
// ever more often.
inline constexpr int kMaxRelogins = 3;
inline constexpr std::chrono::minutes kReloginWindow{10};

struct SupervisorOptions {
  // A fresh session, behind the account guard (connect(config) in the programs).
  std::function<Result<broker::BrokerSession>()> connect;
  // Each reconnect is a new login (DXtrade), and the re-login bound applies.
  bool counts_logins = false;
  // For tests: the clock, the wait before an attempt, and the jitter in [0, 1). Left empty,
  // the steady clock, a wait that try_now() and stop() cut short, and a random jitter.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> wait;
  std::function<double()> jitter;
};

// connect(config, connect_options), the re-login bound on DXtrade. On IBKR every reconnect
// asks for the client id the first session connected with (`client_id`, after any walk past
// ids in use) and never walks on, so the trader's orders stay this client's.
[[nodiscard]] SupervisorOptions supervisor_options(const config::Config& config,
                                                   std::optional<std::int32_t> client_id = std::nullopt,
                                                   ConnectOptions connect_options = {});

// Why an attempt that failed this way must not be repeated, or nothing when it may be: a
// refused login, a session refused right after logging in, a configuration fault.
[[nodiscard]] std::optional<std::string> stop_reason(const Error& failure);

class Supervisor {
 public:
  Supervisor(broker::BrokerSession first, SupervisorOptions options);
  // Stops; a reconnect under way ends on its own, its session dropped.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // The handle to keep: it forwards to the current session's.
  [[nodiscard]] std::shared_ptr<broker::BrokerHandle> handle() const;

  // Starts the first session's stream and the thread that watches it (once). The stream
  // carries every session's events and, beside them, Reconnecting, Reconciled (after the
  // fresh snapshot's Accounts, Positions, Orders and AccountMetrics) and ReconnectStopped;
  // it closes once the supervisor stopped or gave up.
  Result<Receiver<broker::BrokerEvent>> start();

  // While reconnecting: the next attempt now, without waiting out the delay.
  void try_now();
  void stop();
  // The watching thread has ended: stopped, or no attempt may be made any more.
  [[nodiscard]] bool finished() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  broker::ThreadHandle thread_;
};

}  // namespace vellix_core::reconnect
