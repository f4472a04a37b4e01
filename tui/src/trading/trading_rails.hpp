// The safety rails around trading keys: SAFE or ARMED, the question before sending, the
// quantity and value limits, the guard against repeated presses, and disarming when the link
// or the terminal's focus goes. Pure: the clock and the link state are passed in, and every
// answer is a line to log, a question to show, or what to send.
//
//   TradingRails rails(settings);
//   if (auto dropped = rails.repeated(press, now)) log(*dropped);
//   auto decision = rails.submit(std::move(outgoing), link, press, now);
//   if (decision.kind == RailDecision::Kind::send) link.send(decision.outgoing, decision.id);
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/order_ticket.hpp"
#include "state/screen_state.hpp"
#include "trading/hotkey_order.hpp"

namespace vellix_tui {

// The `[tui]` settings the rails read.
struct RailSettings {
  bool confirm_orders = true;
  std::optional<double> max_order_quantity;
  std::optional<double> max_order_value;
  bool read_only = false;  // never arms
};

// A question unanswered this long is dropped.
inline constexpr std::chrono::seconds kQuestionLifetime{10};
// The same chord on the same symbol again within this long is a repeat, not a new order.
inline constexpr std::chrono::milliseconds kRepeatWindow{500};

struct PlannedOrder {
  OrderTicket ticket;
  std::string shown;  // "BUY 1 AAPL LIMIT 187.84 on ACC1"
  // The order line's full ticket (stops, trails, brackets), sent as it is: `ticket` then
  // carries only what the limits read (the quantity and the entry's price).
  std::optional<vellix_core::types::OrderTicket> exact = std::nullopt;

  friend bool operator==(const PlannedOrder&, const PlannedOrder&) = default;
};

struct PlannedCancel {
  std::string account;
  std::string order_id;  // as the broker's cancel takes it
  std::string shown;     // "order 1234 (BUY 1 AAPL LIMIT 187.84) on ACC1"
  // Set for a position's exit: the close of this symbol is not sent unless the broker
  // confirms this cancel, since the exit left working could open a position.
  std::optional<std::string> guards = std::nullopt;

  friend bool operator==(const PlannedCancel&, const PlannedCancel&) = default;
};

// An exit resized to what a partial close leaves, sent before that close so that the exit is
// never larger than the position; the close waits for the broker's confirmation.
struct PlannedChange {
  std::string account;
  std::string order_id;  // as the broker's modify takes it
  vellix_core::types::OrderChange change;
  std::string shown;   // "order 12 (SELL 100 AAPL STOP 170.00) to 50 on ACC1"
  std::string guards;  // the symbol whose close waits on it

  friend bool operator==(const PlannedChange&, const PlannedChange&) = default;
};

enum class Closing : std::uint8_t { no, yes };          // closing is never held by limits
enum class Asking : std::uint8_t { if_configured, always };
enum class NeedsArming : std::uint8_t { yes, no };     // cancelling a selected order never opens risk

// What one key would send, with the texts made when it was pressed, so `y` sends exactly
// what the question showed.
struct Outgoing {
  std::vector<PlannedCancel> cancels;  // sent first
  std::vector<PlannedChange> changes;  // then these
  std::vector<PlannedOrder> orders;
  // Logged once the broker has answered everything: what this screen cannot cancel and the
  // positions it could not close, each named ("Not flat: order 12 (...) ... is still working").
  std::vector<std::string> left;
  // Flatten and cancel-all: every order whose cancel failed and every position whose close
  // failed is named too.
  bool names_shortfall = false;
  std::string summary;   // "BUY 1 AAPL LIMIT 187.84": after "Not sent: " when dropped
  std::string shown;     // after "SAFE, not sent: "
  std::string question;  // "Send ...? y/n"
  Closing closing = Closing::no;
  Asking asking = Asking::if_configured;
  NeedsArming needs_arming = NeedsArming::yes;
  // The quote that values a market order for max_order_value (the ask for a buy, the bid for
  // a sell), and what to say when there is none.
  std::optional<double> market_price;
  std::string no_market_price;  // "no ask for AAPL"

  friend bool operator==(const Outgoing&, const Outgoing&) = default;
};

// One order or broker close: asked as "Send {shown}? y/n".
[[nodiscard]] Outgoing order_outgoing(std::vector<PlannedOrder> orders, Closing closing);

// A press of a chord on a symbol, for the repeat guard.
struct PressKey {
  std::string chord;
  std::string symbol;

  friend auto operator<=>(const PressKey&, const PressKey&) = default;
};

struct RailDecision {
  enum class Kind : std::uint8_t { log, ask, send };
  Kind kind = Kind::log;
  LogLevel level = LogLevel::info;
  std::string text;           // the line to log, or the question
  Outgoing outgoing;          // send
  std::uint64_t send_id = 0;  // send: answered(send_id) when the broker answers
};

enum class ArmStep : std::uint8_t { armed, disarmed, ask_account_id, refused };

struct ArmAnswer {
  ArmStep step;
  std::string text;  // the line to log (or, for ask_account_id, the prompt)
};

class TradingRails {
 public:
  explicit TradingRails(RailSettings settings) : settings_(std::move(settings)) {}

  [[nodiscard]] bool armed() const { return armed_; }
  [[nodiscard]] const std::optional<std::string>& armed_account() const { return armed_account_; }
  [[nodiscard]] const RailSettings& settings() const { return settings_; }

  // `a`: disarms when armed; otherwise arms a paper account at once and asks a live one (or
  // one that does not say) for its id first. Refused read-only, off CONNECTED, or without an
  // account.
  ArmAnswer toggle_arm(const std::optional<vellix_core::types::Account>& account, LinkState link);
  // The id typed at the prompt: arms when it is the account's.
  ArmAnswer arm_with_typed_id(const std::string& typed,
                              const std::optional<vellix_core::types::Account>& account,
                              LinkState link);

  // The line that drops a press as a repeat, when it is one; every press is remembered.
  std::optional<std::string> repeated(const PressKey& press, SteadyTime now);
  // "screen is DISCONNECTED" when the link sends nothing.
  [[nodiscard]] static std::optional<std::string> link_refusal(LinkState link);

  // Why the [tui] limits hold `outgoing` back, if they do.
  [[nodiscard]] std::optional<std::string> limit_refusal(const Outgoing& outgoing) const;
  // After the ticket: the link, the limits, SAFE, then the question or the send.
  RailDecision submit(Outgoing outgoing, LinkState link, const std::optional<PressKey>& press,
                      SteadyTime now);

  [[nodiscard]] bool asking() const { return pending_.has_value(); }
  [[nodiscard]] std::string question() const { return pending_ ? pending_->outgoing.question : ""; }
  // The trader's answer to the question: `yes` sends what it showed, anything else drops it.
  RailDecision answer(bool yes, LinkState link, SteadyTime now);
  // The dropped question's line once it has waited kQuestionLifetime.
  std::optional<std::string> expire(SteadyTime now);

  // Lines for a change of the link: a pending question is dropped; DEGRADED or DISCONNECTED
  // disarms.
  std::vector<std::string> on_link(LinkState link);
  std::vector<std::string> on_focus_lost();
  std::vector<std::string> on_account(const std::optional<std::string>& account_id);

  // The broker answered send `id` (its order id or an error): its chord may be pressed again.
  void answered(std::uint64_t id);
  // A press still waiting on the broker before its ticket exists (an IBKR close reading
  // positions) counts as unanswered too; answered(id) releases it.
  [[nodiscard]] std::uint64_t hold(const PressKey& press);

 private:
  struct Pending {
    Outgoing outgoing;
    std::optional<PressKey> press;
    SteadyTime asked;
  };

  RailDecision send(Outgoing outgoing, const std::optional<PressKey>& press);
  std::vector<std::string> disarm(const std::string& reason);
  std::optional<std::string> drop_pending(const std::string& reason);

  RailSettings settings_;
  bool armed_ = false;
  std::optional<std::string> armed_account_;
  std::optional<Pending> pending_;
  std::optional<LinkState> last_link_;
  std::map<PressKey, SteadyTime> last_press_;
  std::map<PressKey, std::uint64_t> unanswered_;
  std::uint64_t next_id_ = 0;
};

}  // namespace vellix_tui
