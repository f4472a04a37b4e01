// Random-walk prices for the quote stream.
#include "sim/dxtrade/src/market.hpp"

#include <algorithm>
#include <cmath>

#include <boost/json/object.hpp>

namespace dxtrade_sim {
namespace json = boost::json;
namespace {

std::int64_t cents(const json::value* v) {
  return v != nullptr && v->is_number() ? std::llround(v->to_number<double>() * 100.0) : 0;
}

// The middle of bid and ask, in whole cents (half a cent up).
double mark_of(std::int64_t bid_cents, std::int64_t spread_cents) {
  return std::round(static_cast<double>(2 * bid_cents + spread_cents) / 2.0) / 100.0;
}

}  // namespace

Market::Market(const json::array& quotes, std::uint32_t seed) : rng_(seed) {
  for (const auto& q : quotes) {
    if (!q.is_object() || !q.as_object().contains("symbol") || !q.at("symbol").is_string()) continue;
    Book book;
    book.symbol = std::string(q.at("symbol").get_string());
    book.bid_cents = std::max<std::int64_t>(1, cents(q.as_object().if_contains("bid")));
    std::int64_t ask = cents(q.as_object().if_contains("ask"));
    book.spread_cents = std::max<std::int64_t>(1, ask - book.bid_cents);
    if (const json::value* path = q.as_object().if_contains("path"); path != nullptr && path->is_array()) {
      book.scripted = true;
      for (const auto& pair : path->get_array()) {
        if (!pair.is_array() || pair.get_array().size() != 2) continue;
        book.path.emplace_back(cents(&pair.get_array()[0]), cents(&pair.get_array()[1]));
      }
    }
    books_.push_back(book);
  }
}

const Market::Book* Market::find(std::string_view symbol) const {
  for (const auto& b : books_) {
    if (b.symbol == symbol) return &b;
  }
  return nullptr;
}

json::object Market::quote_of(const Book& b, std::int64_t now_ms) const {
  std::int64_t ask = b.bid_cents + b.spread_cents;
  return json::object{{"symbol", b.symbol},
                      {"bid", static_cast<double>(b.bid_cents) / 100.0},
                      {"ask", static_cast<double>(ask) / 100.0},
                      {"markPrice", mark_of(b.bid_cents, b.spread_cents)},
                      {"date", now_ms}};
}

json::array Market::tick(std::int64_t now_ms, bool watched) {
  std::uniform_int_distribution<int> step(-3, 3);
  std::uniform_int_distribution<int> spread(-1, 1);
  json::array body;
  for (auto& b : books_) {
    if (b.scripted) {
      if (b.started && b.step < b.path.size()) {
        b.bid_cents = b.path[b.step].first;
        b.spread_cents = std::max<std::int64_t>(1, b.path[b.step].second - b.path[b.step].first);
        ++b.step;
      }
      body.push_back(quote_of(b, now_ms));
      continue;
    }
    if (!watched) {
      body.push_back(quote_of(b, now_ms));
      continue;
    }
    b.bid_cents = std::max<std::int64_t>(1, b.bid_cents + step(rng_));
    b.spread_cents = std::clamp<std::int64_t>(b.spread_cents + spread(rng_), 1, 6);
    body.push_back(quote_of(b, now_ms));
  }
  return body;
}

json::array Market::trades(std::int64_t now_ms) {
  std::uniform_int_distribution<int> size(1, 5);
  std::uniform_int_distribution<int> direction(-1, 1);
  json::array body;
  for (auto& b : books_) {
    std::int64_t quantity = size(rng_) * 100;
    b.volume += quantity;
    json::object trade{{"symbol", b.symbol},
                       {"last", std::round(static_cast<double>(2 * b.bid_cents + b.spread_cents) / 2.0) / 100.0},
                       {"volume", b.volume},
                       {"quantity", quantity},
                       {"time", now_ms},
                       {"lastDirection", direction(rng_)}};
    body.push_back(std::move(trade));
  }
  return body;
}

json::array Market::snapshot(const std::vector<std::string>& symbols, std::int64_t now_ms) const {
  json::array body;
  for (const auto& b : books_) {
    if (std::find(symbols.begin(), symbols.end(), b.symbol) != symbols.end()) body.push_back(quote_of(b, now_ms));
  }
  return body;
}

void Market::start_path(std::string_view symbol) {
  for (auto& b : books_) {
    if (b.symbol == symbol && b.scripted) b.started = true;
  }
}

void Market::watch(std::string_view symbol) {
  if (find(symbol) != nullptr) return;
  Book book;
  book.symbol = std::string(symbol);
  book.bid_cents = 10000;
  book.spread_cents = 2;
  books_.push_back(book);
}

std::optional<double> Market::bid(std::string_view symbol) const {
  const Book* b = find(symbol);
  if (b == nullptr) return std::nullopt;
  return static_cast<double>(b->bid_cents) / 100.0;
}

std::optional<double> Market::ask(std::string_view symbol) const {
  const Book* b = find(symbol);
  if (b == nullptr) return std::nullopt;
  return static_cast<double>(b->bid_cents + b->spread_cents) / 100.0;
}

std::optional<double> Market::mark(std::string_view symbol) const {
  const Book* b = find(symbol);
  if (b == nullptr) return std::nullopt;
  return mark_of(b->bid_cents, b->spread_cents);
}

}  // namespace dxtrade_sim
