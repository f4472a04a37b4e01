// Broker calls off the terminal's thread.
#include "app/broker_link.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/error_words.hpp"
#include "broker/account_guard.hpp"
#include "connect/connect.hpp"
#include "connect/startup_lines.hpp"
#include "risk/risk_guard.hpp"
#include "trading/outgoing_run.hpp"

namespace vellix_tui {

namespace broker = vellix_core::broker;
using vellix_core::types::Instrument;

vellix_core::Result<broker::BrokerSession> connect_screen(const vellix_core::config::Config& config) {
  return vellix_core::connect(config, vellix_core::ConnectOptions{.dxtrade_pre_check = false});
}

BrokerLink::BrokerLink(std::shared_ptr<Inbox> inbox, vellix_core::config::Config config)
    : inbox_(std::move(inbox)), config_(std::move(config)) {}

void BrokerLink::attach(std::shared_ptr<broker::BrokerHandle> handle,
                        std::shared_ptr<broker::EventStream> stream,
                        std::shared_ptr<broker::EventSink> risk_feed) {
  handle_ = std::move(handle);
  const std::uint64_t session = ++session_;
  run_off_thread([inbox = inbox_, stream = std::move(stream), feed = std::move(risk_feed), session] {
    broker::BrokerEvent event;
    while (stream->events.recv(event) == vellix_core::RecvStatus::Ok) {
      if (feed) {
        feed->observe(event);
        for (auto& line : vellix_core::risk::take_risk_notices(feed)) {
          inbox->post(LogNote{LogLevel::warning, std::move(line)});
        }
      }
      inbox->post(SessionEvent{session, std::move(event)});
    }
    inbox->post(StreamClosed{session});
  });
}

void BrokerLink::subscribe(std::vector<std::string> symbols) {
  if (!handle_ || symbols.empty()) return;
  run_off_thread([inbox = inbox_, handle = handle_, symbols = std::move(symbols)] {
    auto done = handle->subscribe_quotes(symbols);
    if (!done) {
      // The broker's answer names what it refused ("Quote subscription failed for NVDA: ...")
      // and IBKR keeps the symbols it could subscribe: the line is the answer alone, never
      // the whole list as if every symbol had failed.
      inbox->post(LogNote{LogLevel::error, log_words(done.error())});
    }
  });
}

void BrokerLink::send(Outgoing outgoing, std::uint64_t id) {
  if (!handle_) {
    inbox_->post(LogNote{LogLevel::error, fmt::format("Not sent: {} - no session", outgoing.summary)});
    inbox_->post(SendAnswered{id});
    return;
  }
  run_off_thread([inbox = inbox_, handle = handle_, outgoing = std::move(outgoing), id] {
    run_outgoing(
        outgoing, *handle, [](const vellix_core::Error& error) { return log_words(error); },
        [&](LogLevel level, std::string line) { inbox->post(LogNote{level, std::move(line)}); });
    inbox->post(SendAnswered{id});
  });
}

void BrokerLink::read_positions(std::uint64_t token, std::vector<std::string> symbols,
                                bool every_symbol) {
  if (!handle_) {
    inbox_->post(PositionsRead{token, std::string("no session"), {}});
    return;
  }
  run_off_thread([inbox = inbox_, handle = handle_, token, symbols = std::move(symbols),
                  every_symbol]() mutable {
    auto read = handle->get_positions();
    if (!read) {
      inbox->post(PositionsRead{token, log_words(read.error()), {}});
      return;
    }
    if (every_symbol) {
      for (const auto& position : *read) {
        if (!position.symbol) continue;
        if (std::find(symbols.begin(), symbols.end(), *position.symbol) == symbols.end()) {
          symbols.push_back(*position.symbol);
        }
      }
    }
    std::vector<Instrument> details;
    for (const auto& symbol : symbols) {
      auto found = handle->get_instrument_info(symbol);
      if (!found) continue;  // the close is refused for want of them, with that reason
      if (!found->symbol) found->symbol = symbol;
      details.push_back(std::move(*found));
    }
    inbox->post(PositionsRead{token, std::move(*read), std::move(details)});
  });
}

void BrokerLink::fetch_details(std::string symbol) {
  if (!handle_) return;
  run_off_thread([inbox = inbox_, handle = handle_, symbol = std::move(symbol)] {
    auto found = handle->get_instrument_info(symbol);
    if (!found) {
      const bool unknown = found.error().cause() == vellix_core::Error::Cause::not_found;
      inbox->post(DetailsAnswer{symbol, log_words(found.error()), unknown});
      return;
    }
    inbox->post(DetailsAnswer{symbol, std::move(*found)});
  });
}

void BrokerLink::fetch_bars(std::string symbol) {
  if (!handle_) return;
  run_off_thread([inbox = inbox_, handle = handle_, symbol = std::move(symbol)] {
    auto bars = handle->today_bars(symbol);
    if (bars) {
      inbox->post(BarsAnswer{symbol, std::move(*bars)});
    } else if (bars.error().cause() != vellix_core::Error::Cause::unsupported) {
      inbox->post(LogNote{LogLevel::warning,
                          fmt::format("Chart of {}: {} (from live quotes only)", symbol, log_words(bars.error()))});
    }
  });
}

void BrokerLink::search(std::string text) {
  if (!handle_) return;
  run_off_thread([inbox = inbox_, handle = handle_, text = std::move(text)] {
    auto found = handle->search_symbol(text);
    if (!found) {
      inbox->post(LogNote{LogLevel::warning,
                          fmt::format("Symbol search for {}: {}", text, log_words(found.error()))});
      return;
    }
    std::vector<std::string> symbols;
    for (const auto& suggestion : *found) {
      if (suggestion.name) symbols.push_back(*suggestion.name);
    }
    inbox->post(SearchAnswer{text, std::move(symbols)});
  });
}

void BrokerLink::reconnect() {
  if (reconnecting_) return;
  if (try_now_ && try_now_()) {
    inbox_->post(LogNote{LogLevel::info, "Reconnecting now"});
    return;
  }
  reconnecting_ = true;
  inbox_->post(LogNote{LogLevel::info, vellix_core::connecting_line(config_)});
  // The old session's events are stale from here on.
  ++session_;
  run_off_thread([inbox = inbox_, config = config_, old = std::move(handle_)] {
    // Let go of the old connection first: TWS refuses a second client with the same id.
    if (old) old->disconnect();
    auto session = connect_screen(config);
    if (!session) {
      inbox->post(ReconnectFailed{fmt::format("Connection failed: {}", log_words(session.error()))});
      return;
    }
    auto stream = broker::start(std::move(session->streamer));
    if (!stream) {
      inbox->post(ReconnectFailed{fmt::format("Connection failed: {}", log_words(stream.error()))});
      return;
    }
    if (session->account_mismatch) {
      inbox->post(LogNote{LogLevel::warning,
                          broker::account_warning_line(*session->account_mismatch)});
    }
    inbox->post(Reconnected{std::move(session->state), std::move(session->handle),
                            std::make_shared<broker::EventStream>(std::move(*stream)),
                            std::move(session->risk_feed)});
  });
}

void BrokerLink::run_off_thread(std::function<void()> job) {
  try {
    std::thread([job = std::move(job)] {
      try {
        job();
      } catch (const std::exception&) {
        // Nothing below is meant to throw; a thread must not end the program if it does.
      }
    }).detach();
  } catch (const std::system_error& e) {
    inbox_->post(LogNote{LogLevel::error, fmt::format("Could not start a broker call: {}", e.what())});
    if (reconnecting_) reconnecting_ = false;
  }
}

}  // namespace vellix_tui
