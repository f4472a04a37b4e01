// Market: the simulated prices behind QUOTE and TRADE pushes. Prices are kept in whole cents
// and take a small random step on every tick, so the quote stream looks alive.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>

namespace dxtrade_sim {

class Market {
 public:
  // `quotes`: [{"symbol": .., "bid": .., "ask": .., "path": [[bid, ask], ..]}], the starting
  // prices; a path, when given, replaces the random step: one pair per tick once started, the
  // last held.
  explicit Market(const boost::json::array& quotes, std::uint32_t seed);

  // Moves prices one step and returns the QUOTE body for every symbol. A started path steps
  // on every tick; the random walk only on a watched one (a push connection is open), so a
  // client sees the scenario's prices until it is there to see them move.
  boost::json::array tick(std::int64_t now_ms, bool watched = true);

  // Starts the symbol's path, if it has one that has not started: the quote script's steps
  // count from the first order or protection it is meant for, not from the first listener,
  // which may come seconds earlier.
  void start_path(std::string_view symbol);
  // The TRADE body: one trade per symbol at its current middle price.
  boost::json::array trades(std::int64_t now_ms);
  // The QUOTE body for the given symbols (each one the market knows), without moving prices.
  boost::json::array snapshot(const std::vector<std::string>& symbols, std::int64_t now_ms) const;

  // Makes sure a symbol is priced; one without a configured price starts at 100.00.
  void watch(std::string_view symbol);

  std::optional<double> bid(std::string_view symbol) const;
  std::optional<double> ask(std::string_view symbol) const;
  // The quote's markPrice: the middle, in whole cents.
  std::optional<double> mark(std::string_view symbol) const;

 private:
  struct Book {
    std::string symbol;
    std::int64_t bid_cents = 0;
    std::int64_t spread_cents = 1;
    std::int64_t volume = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> path;  // bid and ask cents per tick
    std::size_t step = 0;
    bool scripted = false;
    bool started = false;
  };
  const Book* find(std::string_view symbol) const;
  boost::json::object quote_of(const Book& book, std::int64_t now_ms) const;

  std::vector<Book> books_;
  std::mt19937 rng_;
};

}  // namespace dxtrade_sim
