// Reading the order line word by word.
#include "trading/order_line.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "trading/hotkey_order.hpp"
#include "trading/decimal_steps.hpp"

namespace vellix_tui {

namespace {

namespace types = vellix_core::types;
using Parsed = vellix_core::BasicResult<ParsedOrderLine, OrderLineFault>;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_word(std::string_view text, std::string_view word) { return upper(text) == word; }

// The words that give a price form or an exit: never a symbol, so `buy 100 mkt` trades the
// focused symbol.
bool is_order_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {"MKT", "MARKET", "STOP", "LIMIT", "TRAIL", "SL", "TP"};
  const std::string word = upper(text);
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Plain decimals only ("181.05", "100", ".5"): no sign, exponent, "inf" or "nan", which
// from_chars would take and a trader never means.
std::optional<double> plain_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool digit = false;
  bool point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

OrderLineFault fault(std::string text) { return OrderLineFault{std::move(text)}; }

class Words {
 public:
  explicit Words(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      const std::size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      if (i > start) words_.emplace_back(line.substr(start, i - start));
    }
  }
  [[nodiscard]] bool done() const { return next_ >= words_.size(); }
  [[nodiscard]] std::string_view peek() const { return done() ? std::string_view{} : words_[next_]; }
  std::string_view take() { return done() ? std::string_view{} : words_[next_++]; }
  [[nodiscard]] std::size_t position() const { return next_; }
  [[nodiscard]] const std::vector<std::string>& all() const { return words_; }

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 0;
};

// The amount after `word` (a price, a quantity), or the fault naming what came instead.
vellix_core::BasicResult<double, OrderLineFault> amount_after(Words& words, std::string_view what) {
  if (words.done()) return fault(fmt::format("{} needs a number after it", what));
  const std::string_view text = words.take();
  if (auto value = plain_number(text)) return *value;
  return fault(fmt::format("'{}' is no number for {}", text, what));
}

}  // namespace

Parsed parse_order_line(std::string_view line, const std::optional<std::string>& focus) {
  Words words(line);
  if (words.done()) return fault("Type an order: " + std::string(kOrderLineGrammar));
  types::OrderTicket t;
  const std::string_view side = words.take();
  const auto parsed_side = types::parse_order_side(side);
  if (!parsed_side) return fault(fmt::format("'{}' is no side: buy or sell", side));
  t.side = *parsed_side;

  if (words.done()) return fault("The quantity comes after the side");
  const std::string_view quantity = words.take();
  const auto parsed_quantity = plain_number(quantity);
  if (!parsed_quantity) return fault(fmt::format("'{}' is no quantity", quantity));
  t.quantity = *parsed_quantity;

  // The symbol, if any, is the word right after the quantity.
  bool symbol_typed = false;
  if (!words.done() && !plain_number(words.peek()) && !is_order_word(words.peek())) {
    t.symbol = upper(words.take());
    symbol_typed = true;
  } else if (focus) {
    t.symbol = *focus;
  } else {
    return fault("No symbol: type one after the quantity or focus one");
  }

  if (words.done()) return fault(fmt::format("The price comes next: a price, mkt, stop S or trail X"));
  const std::string_view form = words.take();
  if (auto price = plain_number(form)) {
    t.type = types::OrderType::Limit;
    t.limit_price = *price;
  } else if (is_word(form, "MKT") || is_word(form, "MARKET")) {
    t.type = types::OrderType::Market;
  } else if (is_word(form, "STOP")) {
    auto stop = amount_after(words, "stop");
    if (!stop) return stop.error();
    t.type = types::OrderType::Stop;
    t.stop_price = *stop;
    if (is_word(words.peek(), "LIMIT")) {
      words.take();
      auto limit = amount_after(words, "limit");
      if (!limit) return limit.error();
      t.type = types::OrderType::StopLimit;
      t.limit_price = *limit;
    }
  } else if (is_word(form, "TRAIL")) {
    if (words.done()) return fault("trail needs an amount or a per cent after it");
    std::string_view amount = words.take();
    const bool percent = amount.size() > 1 && amount.back() == '%';
    if (percent) amount.remove_suffix(1);
    const auto value = plain_number(amount);
    if (!value) return fault(fmt::format("'{}' is no amount for trail", amount));
    t.type = types::OrderType::Trail;
    (percent ? t.trail_percent : t.trail_amount) = *value;
  } else if (is_word(form, "LIMIT")) {
    return fault("limit comes after stop S; a limit order is just its price");
  } else if (is_word(form, "SL") || is_word(form, "TP")) {
    return fault(fmt::format("{} comes after the price", upper(form)));
  } else {
    return fault(fmt::format("'{}' is no price: a price, mkt, stop S or trail X", form));
  }

  while (is_word(words.peek(), "SL") || is_word(words.peek(), "TP")) {
    const std::string word = upper(words.take());
    std::optional<double>& exit = word == "SL" ? t.stop_loss : t.take_profit;
    if (exit) return fault(fmt::format("{} is given twice", word));
    auto price = amount_after(words, word == "SL" ? "sl" : "tp");
    if (!price) return price.error();
    exit = *price;
  }

  if (!words.done()) {
    const std::string_view word = words.take();
    const auto tif = types::parse_time_in_force(word);
    if (!tif) return fault(fmt::format("'{}' is not understood here", word));
    t.time_in_force = *tif;
    if (!words.done()) {
      return fault(fmt::format("'{}' after the time in force: it comes last", words.peek()));
    }
  }

  if (auto refused = types::check_ticket(t, types::TicketLimits{})) return fault(refused->text);

  std::vector<std::string> resolved = words.all();
  if (!symbol_typed) resolved.insert(resolved.begin() + 2, t.symbol);
  return ParsedOrderLine{std::move(t), fmt::format("{}", fmt::join(resolved, " "))};
}

std::string ticket_line_words(const types::OrderTicket& t, int precision) {
  // A typed price with more decimals than the instrument shows keeps them: the words are
  // what goes out.
  auto price = [&](double value) {
    return price_text(value, std::max(precision, decimals_of(value).value_or(precision)));
  };
  std::string words = fmt::format("{} {} {} {}", types::side_word(t.side), quantity_words(t.quantity),
                                  t.symbol, types::order_type_word(t.type));
  if (t.stop_price) words += " " + price(*t.stop_price);
  if (t.limit_price) words += (t.stop_price ? " limit " : " ") + price(*t.limit_price);
  if (t.trail_amount) words += " " + price(*t.trail_amount);
  if (t.trail_percent) words += fmt::format(" {}%", *t.trail_percent);
  words += fmt::format(" {}", types::time_in_force_word(t.time_in_force));
  if (t.stop_loss) words += " sl " + price(*t.stop_loss);
  if (t.take_profit) words += " tp " + price(*t.take_profit);
  return words;
}

}  // namespace vellix_tui
