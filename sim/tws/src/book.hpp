// The book: orders, positions, fills, order ids and client ids shared by every connection,
// behind one lock, and the clock of the quotes the orders are worked against, with or
// without a client connected. Each operation returns copies, so sessions never hold a
// reference across calls.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/order_rules.hpp"
#include "sim/tws/src/records.hpp"
#include "sim/tws/src/scenario.hpp"

namespace tws_sim {

// What happened to one client's orders, to be reported to it in this order.
struct Placed {
  std::vector<Order> states;         // each state an order went through, oldest first
  std::vector<Position> positions;   // each position a fill moved, after the fill
  std::vector<Execution> executions;  // each fill
};

// What REQ_EXECUTIONS asks for; empty texts and client id 0 match everything, `after`
// (Unix seconds) keeps the fills from then on.
struct ExecutionQuery {
  long long client_id = 0;
  std::string account;
  std::optional<long long> after;
  std::string symbol;
  std::string sec_type;
  std::string exchange;
  std::string side;  // BUY or SELL
};

class Book {
 public:
  using Clock = std::chrono::steady_clock;

  // The quotes take step k at start + k * the scenario's tick interval.
  explicit Book(const Scenario& scenario, Clock::time_point start = Clock::now());

  // False when another live connection holds the id.
  bool claim_client_id(long long client_id);
  void release_client_id(long long client_id);

  long long next_valid_id();
  std::vector<Position> positions();
  // Working orders: every client's, or one client's.
  std::vector<Order> open_orders();
  std::vector<Order> open_orders_of(long long client_id);

  // A new order, or the change of a working one with the same id.
  std::variant<Refusal, Placed> place(long long client_id, const PlaceOrderRequest& request);
  // The order's cancelled state first, then those of its children.
  std::variant<Refusal, Placed> cancel(long long client_id, long long order_id);
  // An order's new state as TWS reports it unasked: kept as given (a perm id assigned when it
  // has none), and worked on from there. None when the book holds that order as done (filled
  // or cancelled already): TWS never brings a finished order back. A push that fills more
  // is an execution (positions do not move).
  std::optional<Placed> push(Order order);
  // A position as TWS reports it changed unasked: it replaces the account's position in the
  // contract, or is added.
  void set_position(const Position& position);

  // Takes the quotes through every step due by `now`, working each order on each step. What
  // it does to the orders of a client that is not connected is not kept for it: that client
  // reads the outcome from the open orders, positions and executions when it comes back.
  void advance(Clock::time_point now);
  // What the quotes did to this client's orders since the last call.
  Placed take_moves(long long client_id);
  // When the quotes next step, while this client has an order they could move; next_step:
  // while anybody has.
  std::optional<Clock::time_point> next_step_for(long long client_id);
  std::optional<Clock::time_point> next_step();

  // The fills this client may see (client id 0, the master: everybody's) that match, oldest
  // first.
  std::vector<Execution> executions(long long client_id, const ExecutionQuery& query);

  // The account's P&L at `now`: the scenario's figures moved by the fills since the start and
  // by the price paths, or the scenario's timeline once it has an entry for the account.
  PnL pnl(const std::string& account, Clock::time_point now);
  // One position's figures; none when the account holds no position in that contract.
  std::optional<PnlSingle> pnl_single(const std::string& account, long long con_id, Clock::time_point now);
  // The step of the quotes at `now` (market data of a symbol with a price path shows it).
  long long quote_step(Clock::time_point now) const;
  Clock::time_point start() const { return start_; }

 private:
  const Contract* find_contract(const PlaceOrderRequest& request) const;
  Order* find(long long client_id, long long order_id);
  std::optional<Quote> quote(const Contract& contract) const;
  std::variant<Refusal, Placed> change(Order& order, const PlaceOrderRequest& request);
  // Releases the held orders of the group of orders_[index] (its parent and siblings, or
  // its OCA group) and starts each one that has nothing left to wait for.
  void release_group(std::size_t index, Placed& out);
  // A held or waiting order whose wait is over starts working; a MKT order fills at once.
  void start(std::size_t index, Placed& out);
  void work(std::size_t index, Placed& out);
  void fill(std::size_t index, double quantity, double price, Placed& out);
  void after_fill(std::size_t index, double quantity, Placed& out);
  void cancel_at(std::size_t index, Placed& out);
  bool waits_for_parent(const Order& order) const;
  bool workable(const Order& order) const;
  // The position after the fill, and what the fill realized when it closed some of it.
  Position move_position(const Order& order, double quantity, double price, std::optional<double>& realized);
  void record_execution(const Order& order, double quantity, double price, std::optional<double> realized,
                        Placed& out);
  // The mark a position is valued at: its price path's last at the step, else the symbol's
  // scenario price (the ten-cent cycle of a symbol without a path is noise around it).
  double mark(const Contract& contract, long long step) const;
  // Sum of quantity * (mark - average cost) over the account's positions in `con_id` (every
  // contract when 0).
  double unrealized(const std::vector<Position>& positions, const std::string& account, long long con_id,
                    long long step) const;

  std::mutex mutex_;
  const Scenario& scenario_;
  std::vector<Position> positions_;
  std::vector<Order> orders_;
  long long next_valid_id_;
  long long next_perm_id_ = 1900001;
  std::multiset<long long> client_ids_;
  Clock::time_point start_;
  long long step_ = 0;  // the step of the quotes the orders were last worked against
  std::map<long long, Placed> moves_;
  std::vector<Execution> executions_;
  long long next_exec_ = 1;
  const std::vector<Position> start_positions_;
  // Realized by the fills of this run, per account and per (account, conId).
  std::map<std::string, double, std::less<>> realized_;
  std::map<std::pair<std::string, long long>, double> realized_by_position_;
};

bool is_working(const Order& order);

}  // namespace tws_sim
