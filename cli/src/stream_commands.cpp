// Listening commands. Events are folded into the session's own state, so a partial quote
// (only a bid) prints together with what was known before, and a locate prints as it now
// stands.
#include "stream_commands.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "command_result.hpp"
#include "listen_loop.hpp"
#include "broker/reconnect_lines.hpp"
#include "connect/supervisor.hpp"
#include "base/number_format.hpp"
#include "records/records_json_output.hpp"

namespace vellix_cli {

namespace {

namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
using vellix_core::state::AppState;
using vellix_core::types::ShortLocateRequest;
using vellix_core::types::ShortLocateStatus;

// Far beyond any session, and far from where the clock's arithmetic overflows.
constexpr std::int64_t kLongestListen = std::int64_t{10} * 365 * 24 * 3600;

// Only an absent number becomes "?"; a bid of zero still prints as a number.
std::string number_or_unknown(const std::optional<double>& value) {
  return value ? vellix_core::format_double(*value) : "?";
}

// What an event was about, noted before it is folded away.
struct Subject {
  // At most one of the two is set. Both stay empty for other kinds of event, which are folded into
  // the state but print nothing.
  std::optional<std::string> quote_symbol;
  std::optional<std::string> locate_id;
};

// The texts are copied, not pointed to, because listen() moves the event into the state right
// after this call.
Subject subject_of(const broker::BrokerEvent& ev) {
  Subject subject;
  if (const auto* price = std::get_if<event::PriceUpdate>(&ev)) {
    subject.quote_symbol = price->quote.symbol;
  } else if (const auto* locate = std::get_if<event::ShortLocateUpdate>(&ev)) {
    subject.locate_id = locate->request.id;
  }
  return subject;
}

// The pointer leads into the state's own list, so use it before the next apply(), which may change
// that list. It is nullptr when the id is not there.
const ShortLocateRequest* find_locate(const AppState& state, const std::string& id) {
  auto it = std::find_if(state.short_locates.begin(), state.short_locates.end(),
                         [&](const ShortLocateRequest& r) { return r.id == id; });
  return it == state.short_locates.end() ? nullptr : &*it;
}

// What sets one listening command apart from another: the command named in failure reports, how
// long to listen, and what to do with each event. The request is passed to listen() separately.
struct Listening {
  Command command;
  std::int64_t seconds;
  // Called after each event was folded into the state.
  std::function<Heard(const Subject&, const AppState&)> heard;
};

// The gap lines of a supervised session, on standard error beside the updates; true when the
// event was one of them.
bool print_gap(const broker::BrokerEvent& ev, Output& err) {
  if (const auto* down = std::get_if<event::Reconnecting>(&ev)) {
    println(err, "{}", vellix_core::broker::reconnecting_line(*down));
  } else if (const auto* back = std::get_if<event::Reconciled>(&ev)) {
    println(err, "{}", back->summary);
  } else if (const auto* stopped = std::get_if<event::ReconnectStopped>(&ev)) {
    println(err, "{}", vellix_core::broker::reconnect_stopped_line(*stopped));
  } else {
    return false;
  }
  return true;
}

// Starts the stream, makes the request, then listens. The request runs after the stream
// started, so no answer to it can be missed. With `supervise`, through a supervisor: a lost
// connection is a gap with its lines, and the request's symbols are asked for again after it.
ExitStatus listen(broker::BrokerSession session, const std::function<vellix_core::Result<void>(
                                                      broker::BrokerHandle&)>& request,
                  const std::string& listening_line, const Listening& how, Output& out,
                  Output& err, std::optional<vellix_core::reconnect::SupervisorOptions> supervise = std::nullopt) {
  if (!session.streamer || !session.handle) {
    return report_failure(how.command, "the session has no event stream", err);
  }
  AppState state = session.state;
  std::optional<vellix_core::reconnect::Supervisor> supervisor;
  std::shared_ptr<broker::BrokerHandle> handle = session.handle;
  std::optional<vellix_core::Receiver<broker::BrokerEvent>> events;
  if (supervise) {
    supervisor.emplace(std::move(session), std::move(*supervise));
    handle = supervisor->handle();
    auto started = supervisor->start();
    if (!started) return report_failure(how.command, started.error(), err);
    events.emplace(std::move(*started));
  } else {
    auto stream = broker::start(std::move(session.streamer));
    if (!stream) return report_failure(how.command, stream.error(), err);
    events.emplace(std::move(stream->events));
  }
  auto sent = request(*handle);
  if (!sent) return report_failure(how.command, sent.error(), err);
  println(err, "{}", listening_line);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::min(how.seconds, kLongestListen));
  const ListenEnd ended = listen_until(*events, deadline, [&](broker::BrokerEvent& ev) {
    if (supervisor && print_gap(ev, err)) return Heard::keep_listening;
    const Subject subject = subject_of(ev);
    state.apply(std::move(ev));
    const Heard heard = how.heard(subject, state);
    // Nobody reads the updates any more: stop listening at once.
    return out.ok() ? heard : Heard::stop;
  });
  if (ended == ListenEnd::channel_closed) {
    // The stream ended before the time asked for: what was promised was not delivered.
    if (!supervisor) println(err, "[ws] disconnected");
    return ExitStatus::failure;
  }
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

// The separator goes in only once there is text before it: two symbols give "X, Y", one gives "X",
// none gives an empty text.
std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (const auto& t : texts) {
    if (!text.empty()) text += ", ";
    text += t;
  }
  return text;
}

// Whatever is not listed here counts as final, so a new status for a locate still in progress must
// be added or locate_answer_command stops too early.
bool is_final(ShortLocateStatus status) {
  return status != ShortLocateStatus::Pending && status != ShortLocateStatus::Quoted;
}

// Returns keep_listening in each case; a caller that wants to stop on a status decides that
// itself. A locate that the state does not hold after folding prints nothing.
Heard print_locate(const Subject& subject, const AppState& state, OutputForm form, Output& out) {
  if (!subject.locate_id) return Heard::keep_listening;
  if (const ShortLocateRequest* request = find_locate(state, *subject.locate_id)) {
    if (form == OutputForm::json) {
      print_json_line(vellix_core::types::to_json_value(*request), out);
    } else {
      println(out, "{}", locate_line(*request));
    }
  }
  return Heard::keep_listening;
}

}  // namespace

std::string quote_line(const vellix_core::types::PriceQuote& quote) {
  // An empty text stands for a quote without a time, and an empty result of the conversion is
  // treated alike: both print as time=?. A quote with only a bid of 1.5 reads "bid=1.5 ask=?
  // last=? time=?".
  const std::string time = quote.time ? vellix_core::types::epoch_ms_to_iso(*quote.time) : "";
  // Delayed prices say so on the line: a quarter-hour-old price must not pass for the market.
  return fmt::format("{} bid={} ask={} last={} time={}{}", quote.symbol,
                     number_or_unknown(quote.bid), number_or_unknown(quote.ask),
                     number_or_unknown(quote.last), time.empty() ? "?" : time,
                     quote.delayed == true ? " delayed" : "");
}

// The line grows with what is known: the creation time when there is one, and the offer's figures
// once a quote has arrived. requested= is the quantity asked for and offered= the quantity in the
// quote, so the two may differ.
std::string locate_line(const ShortLocateRequest& r) {
  std::string line = fmt::format("locate {} {} {} requested={} destination={}", r.id, r.symbol,
                                 vellix_core::types::to_string(r.status), r.requested_quantity,
                                 r.destination.empty() ? "?" : r.destination);
  if (!r.created_at.empty()) line += fmt::format(" created={}", r.created_at);
  if (r.quote) {
    line += fmt::format(" offered={} rate={} total={} expires={}", r.quote->quantity,
                        vellix_core::format_double(r.quote->rate_per_share),
                        vellix_core::format_double(r.quote->total_cost),
                        r.quote->expires_at.empty() ? "?" : r.quote->expires_at);
  }
  return line;
}

ExitStatus quotes_command(const QuotesArgs& args, broker::BrokerSession session, Output& out,
                          Output& err, OutputForm form,
                          std::optional<vellix_core::reconnect::SupervisorOptions> supervise) {
  Listening how{Command::quotes, args.listen.seconds,
                [&out, form](const Subject& subject, const AppState& state) {
                  if (subject.quote_symbol) {
                    auto it = state.quotes.find(*subject.quote_symbol);
                    if (it == state.quotes.end()) return Heard::keep_listening;
                    if (form == OutputForm::json) {
                      print_json_line(vellix_core::types::to_json_value(it->second), out);
                    } else {
                      println(out, "{}", quote_line(it->second));
                    }
                  }
                  return Heard::keep_listening;
                }};
  return listen(
      std::move(session),
      [&](broker::BrokerHandle& handle) { return handle.subscribe_quotes(args.symbols); },
      fmt::format("Subscribed to {}; listening for {} s{}...", joined(args.symbols), args.listen.seconds,
                  supervise ? ", reconnecting when the connection is lost" : ""),
      how, out, err, std::move(supervise));
}

// Prints the updates of whichever locates arrive, not just the one requested here, and goes on
// listening after a final status, since an offer may need an answer by a separate command.
ExitStatus locate_command(const LocateArgs& args, broker::BrokerSession session, Output& out,
                          Output& err, OutputForm form) {
  Listening how{Command::locate, args.listen.seconds,
                [&out, form](const Subject& subject, const AppState& state) {
                  return print_locate(subject, state, form, out);
                }};
  return listen(
      std::move(session),
      [&](broker::BrokerHandle& handle) {
        return handle.request_short_locate(args.symbol, args.quantity);
      },
      fmt::format("Short locate requested: {} {}; listening for {} s...", args.quantity,
                  args.symbol, args.listen.seconds),
      how, out, err);
}

// Any command but locate_accept is sent as a decline, so callers must pass only the two answer
// commands. Running out of time before a final status is still a success; the last line printed
// tells how far the locate got.
ExitStatus locate_answer_command(Command command, const LocateIdArgs& args,
                                 broker::BrokerSession session, Output& out, Output& err,
                                 OutputForm form) {
  const bool accept = command == Command::locate_accept;
  // The answer is settled once this locate reaches a final status; nothing more will come.
  Listening how{command, args.listen.seconds,
                [&out, &args, form](const Subject& subject, const AppState& state) {
                  // Updates of other locates are printed too; only the one answered here can end
                  // the loop.
                  print_locate(subject, state, form, out);
                  // An empty locate_id compares unequal to the text, so events of other kinds also
                  // take this return.
                  if (subject.locate_id != args.locate_id) return Heard::keep_listening;
                  const ShortLocateRequest* request = find_locate(state, args.locate_id);
                  // The status is read from the folded state, and a locate missing there counts as
                  // not settled.
                  return request && is_final(request->status) ? Heard::stop
                                                              : Heard::keep_listening;
                }};
  return listen(
      std::move(session),
      [&](broker::BrokerHandle& handle) {
        return accept ? handle.accept_short_locate(args.locate_id)
                      : handle.decline_short_locate(args.locate_id);
      },
      fmt::format("{} sent for short locate {}; listening for {} s...",
                  accept ? "Accept" : "Decline", args.locate_id, args.listen.seconds),
      how, out, err);
}

}  // namespace vellix_cli
