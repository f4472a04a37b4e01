// The book: orders, positions, order ids and client ids shared by every connection, behind
// one lock. Each operation returns copies, so sessions never hold a reference across calls.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/records.hpp"
#include "sim/tws/src/scenario.hpp"

namespace tws_sim {

struct Refusal {
  int code = 0;
  std::string text;
};

struct Placed {
  std::vector<Order> states;         // each state the order went through, oldest first
  std::optional<Position> position;  // the position after a fill
};

class Book {
 public:
  explicit Book(const Scenario& scenario);

  // False when another live connection holds the id.
  bool claim_client_id(long long client_id);
  void release_client_id(long long client_id);

  long long next_valid_id();
  std::vector<Position> positions();
  // Working orders: every client's, or one client's.
  std::vector<Order> open_orders();
  std::vector<Order> open_orders_of(long long client_id);

  std::variant<Refusal, Placed> place(long long client_id, const PlaceOrderRequest& request);
  std::variant<Refusal, Order> cancel(long long client_id, long long order_id);
  // An order's new state as TWS reports it unasked: kept as given (a perm id assigned when it
  // has none). None when the book holds that order as done (filled or cancelled already):
  // TWS never brings a finished order back.
  std::optional<Order> push(Order order);

 private:
  const Contract* find_contract(const PlaceOrderRequest& request) const;

  std::mutex mutex_;
  const Scenario& scenario_;
  std::vector<Position> positions_;
  std::vector<Order> orders_;
  long long next_valid_id_;
  long long next_perm_id_ = 1900001;
  std::multiset<long long> client_ids_;
};

bool is_working(const Order& order);

}  // namespace tws_sim
