// One loop: poll, decode, fold, draw.
#include "app/screen_loop.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "base/signal_pipe.hpp"
#include "input/key_decoder.hpp"
#include "view/layout.hpp"

namespace vellix_tui {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long an ESC waits for the rest of its sequence before it counts as the Escape key.
constexpr milliseconds kEscapeWait{25};

class Loop {
 public:
  explicit Loop(ScreenParts parts)
      : p_(std::move(parts)), controller_(std::move(p_.trader)), size_(terminal_size()) {}

  void run() {
    if (p_.file_watchlist) controller_.keep_watchlist_in_file(*p_.file_watchlist);
    controller_.start(p_.state);
    controller_.on_resize(size_.columns);
    subscribe_new_symbols();
    draw(Clock::now());
    while (!quit_ && !controller_.quit_requested()) {
      const auto now = Clock::now();
      pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {p_.inbox.wake_fd(), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
      const int ready = ::poll(fds, 3, static_cast<int>(wait_for(now).count()));
      if (ready < 0 && errno != EINTR) break;
      const auto after = Clock::now();
      bool key_pressed = false;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!read_input()) break;  // the terminal went away
      }
      // An ESC alone in the input after the wait is the Escape key.
      const auto paused = ready == 0 && !pending_.empty() ? InputPaused::yes : InputPaused::no;
      key_pressed = handle_keys(paused);
      if (fds[1].revents & POLLIN) handle_inbox(after);
      if (fds[2].revents & POLLIN) key_pressed |= handle_signals();
      for (auto& request : controller_.tick(p_.state, Clock::now(), std::chrono::system_clock::now())) {
        dispatch(std::move(request));
      }
      subscribe_new_symbols();
      if (should_draw(after, key_pressed)) draw(after);
    }
  }

 private:
  milliseconds wait_for(Clock::time_point now) const {
    if (!pending_.empty()) return kEscapeWait;
    if (dirty()) {
      const auto due = last_draw_ + p_.refresh;
      return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(due - now));
    }
    // Ages and staleness move with the clock: look again at the next whole second.
    const auto since = now - started_;
    const auto next = std::chrono::floor<std::chrono::seconds>(since) + std::chrono::seconds(1);
    return std::chrono::ceil<milliseconds>(next - since);
  }

  bool dirty() const {
    return p_.state.revision() != drawn_state_ || controller_.revision() != drawn_controller_;
  }

  bool should_draw(Clock::time_point now, bool key_pressed) const {
    if (key_pressed) return true;
    if (dirty() && now - last_draw_ >= p_.refresh) return true;
    return std::chrono::floor<std::chrono::seconds>(now - started_) !=
           std::chrono::floor<std::chrono::seconds>(last_draw_ - started_);
  }

  bool read_input() {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return false;
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  bool handle_keys(InputPaused paused) {
    if (pending_.empty()) return false;
    // In the prompts fast typing is only typing: a burst there ending in Enter must not lose
    // the Enter to the paste rule, which guards hotkeys (an account id typed quickly arrives
    // in one read). A bracketed paste is still a paste. The order line keeps the paste rule:
    // a burst there is typed as text, and an Enter in it is never pressed.
    const Bursts bursts =
        controller_.mode() == Mode::symbol_prompt || controller_.mode() == Mode::arm_prompt
            ? Bursts::keys
            : Bursts::paste;
    DecodedKeys decoded = decode_keys(pending_, paused, bursts);
    pending_.erase(0, decoded.consumed);
    for (const Key& key : decoded.keys) {
      // The clocks are read per key: the repeat guard measures the time between presses.
      auto requests = key.code == KeyCode::paste
                          ? controller_.handle_paste(decoded.pastes[key.ch], p_.state)
                          : controller_.handle_key(key, p_.state, Clock::now(),
                                                   std::chrono::system_clock::now());
      for (auto& request : requests) dispatch(std::move(request));
      if (controller_.quit_requested()) break;
    }
    return !decoded.keys.empty();
  }

  void dispatch(BrokerRequest request) {
    switch (request.kind) {
      case RequestKind::subscribe_quotes: subscribe(std::move(request.symbols)); break;
      case RequestKind::search_symbol: p_.link.search(std::move(request.text)); break;
      case RequestKind::reconnect:
        if (!p_.state.connected()) p_.link.reconnect();
        break;
      case RequestKind::send: p_.link.send(std::move(request.outgoing), request.id); break;
      case RequestKind::read_positions:
        p_.link.read_positions(request.id, std::move(request.symbols), request.every_symbol);
        break;
      case RequestKind::instrument_details: p_.link.fetch_details(std::move(request.text)); break;
      case RequestKind::today_bars: p_.link.fetch_bars(std::move(request.text)); break;
      case RequestKind::save_watchlist: save_watchlist(request.symbols); break;
    }
  }

  void save_watchlist(const std::vector<std::string>& symbols) {
    if (!p_.save_watchlist) return;
    const auto wall = std::chrono::system_clock::now();
    if (auto saved = p_.save_watchlist(symbols); !saved) {
      p_.state.log(LogLevel::error, fmt::format("Watchlist not saved: {}", saved.error().display()), wall);
    } else {
      p_.state.log(LogLevel::info, "Watchlist saved to the configuration file", wall);
    }
  }

  void handle_inbox(Clock::time_point now) {
    const auto wall = std::chrono::system_clock::now();
    for (auto& message : p_.inbox.take_all()) {
      std::visit(
          [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, SessionEvent>) {
              if (p_.link.is_current(m.session)) p_.state.apply(std::move(m.event), now, wall);
            } else if constexpr (std::is_same_v<T, StreamClosed>) {
              if (p_.link.is_current(m.session)) p_.state.on_channel_closed(wall);
            } else if constexpr (std::is_same_v<T, LogNote>) {
              p_.state.log(m.level, std::move(m.text), wall);
            } else if constexpr (std::is_same_v<T, SearchAnswer>) {
              controller_.on_search_answer(m.text, std::move(m.symbols), p_.state);
            } else if constexpr (std::is_same_v<T, Reconnected>) {
              p_.link.reconnect_finished();
              p_.link.attach(std::move(m.handle), std::move(m.stream), std::move(m.risk_feed));
              p_.state.on_reconnected(std::move(m.state), now, wall);
            } else if constexpr (std::is_same_v<T, ReconnectFailed>) {
              p_.link.reconnect_finished();
              p_.state.log(LogLevel::error, std::move(m.reason), wall);
            } else if constexpr (std::is_same_v<T, SendAnswered>) {
              controller_.on_sent(m.id);
            } else if constexpr (std::is_same_v<T, PositionsRead>) {
              for (auto& request :
                   controller_.on_positions(m.token, m.positions, m.details, p_.state, now, wall)) {
                dispatch(std::move(request));
              }
            } else if constexpr (std::is_same_v<T, BarsAnswer>) {
              p_.state.store_bars(m.symbol, m.bars);
            } else if constexpr (std::is_same_v<T, DetailsAnswer>) {
              if (m.details) {
                p_.state.store_details(m.symbol, std::move(*m.details));
              } else if (m.unknown) {
                p_.state.mark_unknown(m.symbol);
                p_.state.log(LogLevel::warning,
                             fmt::format("{}: the broker knows no such symbol", m.symbol), wall);
              } else {
                p_.state.log(LogLevel::warning,
                             fmt::format("Instrument details for {}: {} (prices in default ticks)",
                                         m.symbol, m.details.error()),
                             wall);
              }
            }
          },
          message);
    }
  }

  // True when the screen must be drawn at once (a resize).
  bool handle_signals() {
    bool resized = false;
    for (int number : signals_.take()) {
      if (number == SIGWINCH) {
        resized = true;
      } else {
        quit_ = true;
      }
    }
    if (resized) {
      size_ = terminal_size();
      p_.renderer.resize(size_);
      controller_.on_resize(size_.columns);
    }
    return resized;
  }

  void subscribe_new_symbols() { subscribe(p_.state.take_unsubscribed()); }

  void subscribe(std::vector<std::string> symbols) {
    if (symbols.empty()) return;
    // Neither broker says so on the quote channel, so the details ask whether it knows each
    // symbol: one it does not shows UNKNOWN instead of waiting for quotes that never come.
    for (const auto& symbol : symbols) {
      if (p_.state.want_details(symbol)) p_.link.fetch_details(symbol);
    }
    p_.link.subscribe(std::move(symbols));
  }

  void draw(Clock::time_point now) {
    const ViewModel view = build_view(p_.state, controller_.keyboard(p_.state), p_.options, now);
    Grid grid(size_.columns, size_.rows);
    controller_.set_log_page(draw_screen(view, grid, p_.glyphs).log_lines);
    p_.renderer.draw(grid);
    last_draw_ = now;
    drawn_state_ = p_.state.revision();
    drawn_controller_ = controller_.revision();
  }

  ScreenParts p_;
  Controller controller_;
  TerminalSize size_;
  std::string pending_;
  bool quit_ = false;
  SignalPipe signals_{SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGQUIT};
  const Clock::time_point started_ = Clock::now();
  Clock::time_point last_draw_{};
  std::size_t drawn_state_ = 0;
  std::size_t drawn_controller_ = 0;
};

}  // namespace

void run_screen(ScreenParts parts) { Loop(std::move(parts)).run(); }

}  // namespace vellix_tui
