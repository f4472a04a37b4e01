// The confirmation step of place, cancel and close.
#include "confirm.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <unistd.h>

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

std::string line(std::string_view name, std::string_view value) {
  return fmt::format("  {:<18}{}\n", fmt::format("{}:", name), value);
}

}  // namespace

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

std::string order_summary(const PlaceArgs& args, std::string_view account) {
  std::string text = "Order to send:\n";
  text += line("Account", account);
  text += line("Symbol", args.symbol);
  text += line("Side", args.side);
  text += line("Quantity", fmt::format("{}", args.quantity));
  text += line("Type", args.order_type);
  text += line("Price", args.price ? fmt::format("{}", *args.price) : "none");
  text += line("Time in force", args.time_in_force);
  if (args.position_effect) text += line("Position effect", *args.position_effect);
  if (args.instrument_id) text += line("Instrument id", *args.instrument_id);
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
