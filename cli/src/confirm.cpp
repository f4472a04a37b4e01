// The confirmation step of the commands that move money.
#include "confirm.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <unistd.h>

#include "base/number_format.hpp"

namespace vellix_cli {

namespace {

// An answer is a word; a pasted page is cut here rather than held in memory.
constexpr std::size_t kMaxAnswer = 256;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string line(std::string_view name, std::string_view value) { return summary_line(name, value); }


}  // namespace

std::string summary_line(std::string_view name, std::string_view value) {
  // A label as long as the column still keeps its value apart.
  const std::string label = fmt::format("{}:{}", name, name.size() + 1 >= 18 ? " " : "");
  return fmt::format("  {:<18}{}\n", label, value);
}

std::optional<std::string> read_stdin_line() {
  std::string answer;
  bool any = false;
  // Byte by byte: nothing past the line end is taken from standard input.
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if (answer.size() < kMaxAnswer) answer += c;
  }
  if (!any) return std::nullopt;
  return answer;
}

bool stdin_is_terminal() { return ::isatty(0) == 1; }

std::string order_summary(const vellix_core::types::OrderTicket& t, std::string_view account,
                          const vellix_core::types::AmountDecimals& decimals) {
  namespace types = vellix_core::types;
  // The wire's own writing: what is shown is what goes out, digit for digit.
  const auto price = [&](double value) { return vellix_core::format_plain_decimal(value, decimals.price); };
  const auto percent = [](double value) { return vellix_core::format_plain_decimal(value, types::kMostWireDecimals); };
  std::string text = "Order to send:\n";
  text += line("Account", account);
  text += line("Symbol", t.symbol);
  text += line("Side", types::side_word(t.side));
  text += line("Quantity", vellix_core::format_plain_decimal(t.quantity, decimals.quantity));
  text += line("Type", types::order_type_word(t.type));
  text += line("Price", t.limit_price ? price(*t.limit_price) : "none");
  if (t.stop_price) text += line("Stop price", price(*t.stop_price));
  if (t.trail_amount) text += line("Trailing amount", price(*t.trail_amount));
  if (t.trail_percent) text += line("Trailing percent", percent(*t.trail_percent));
  if (t.limit_offset) text += line("Limit offset", price(*t.limit_offset));
  text += line("Time in force", types::time_in_force_word(t.time_in_force));
  if (t.take_profit) text += line("Take profit", price(*t.take_profit));
  if (t.stop_loss) text += line("Stop loss", price(*t.stop_loss));
  // A DAY exit does not survive the night: always say which it is.
  if (t.is_bracket()) text += line("Exit time in force", types::time_in_force_word(t.exits_time_in_force()));
  if (t.position_effect) text += line("Position effect", *t.position_effect);
  if (t.instrument_id) text += line("Instrument id", *t.instrument_id);
  return text;
}

std::string cancel_summary(const CancelArgs& args) {
  std::string text = "Cancel to send:\n";
  text += line("Account", args.account_id);
  text += line("Order chain", args.order_chain_id);
  return text;
}

std::string close_summary(const CloseArgs& args, std::string_view account) {
  std::string text = "Position close to send:\n";
  text += line("Account", account);
  text += line("Position code", args.position_code);
  text += line("Symbol", args.symbol);
  return text;
}

bool is_yes(std::string_view answer) {
  const std::string word = upper_case(trimmed(answer));
  return word == "Y" || word == "YES";
}

bool confirm(const std::string& summary, const Confirmation& confirmation, Output& err) {
  err.write(summary);
  if (confirmation.yes) return true;
  err.write("Send? [y/N] ");
  const std::optional<std::string> answer =
      confirmation.read_answer ? confirmation.read_answer() : std::nullopt;
  if (answer && is_yes(*answer)) return true;
  // At end of input the prompt's line was never ended by the user.
  if (!answer) err.write("\n");
  println(err, "Nothing sent.");
  return false;
}

}  // namespace vellix_cli
