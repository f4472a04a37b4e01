// Program entry: the same start as vellix-cli (configuration, "Connecting to ...", connect,
// with the same words and statuses), then the screen until the trader quits.
#include "app/app.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "app/broker_link.hpp"
#include "app/core_lines.hpp"
#include "app/inbox.hpp"
#include "app/screen_loop.hpp"
#include "app/tui_command_line.hpp"
#include "broker/account_guard.hpp"
#include "config/config.hpp"
#include "config/watchlist_line.hpp"
#include "connect/startup_lines.hpp"
#include "connect/supervisor.hpp"
#include "input/hotkey_binding.hpp"
#include "keytester/key_tester_screen.hpp"
#include "render/renderer.hpp"
#include "state/screen_state.hpp"
#include "view/glyphs.hpp"
#include "view/theme.hpp"

namespace vellix_tui {

namespace {

void print_err(const std::string& line) { fmt::print(stderr, "{}\n", line); }

bool no_color_set() {
  // NO_COLOR counts when present and not empty.
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

// Points standard error somewhere else while the screen is up, so that nothing a library
// writes there lands on the screen, and puts it back afterwards.
class StderrRedirect {
 public:
  explicit StderrRedirect(int target) {
    if (target < 0) return;
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0) ::dup2(target, STDERR_FILENO);
  }
  ~StderrRedirect() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrRedirect(const StderrRedirect&) = delete;
  StderrRedirect& operator=(const StderrRedirect&) = delete;

 private:
  int saved_ = -1;
};

// The file the configuration came from, when there is one to write back to.
std::optional<std::filesystem::path> config_file_path(const TuiArgs& args) {
  std::filesystem::path path;
  if (args.config) {
    path = *args.config;
  } else if (auto found = vellix_core::config::default_config_path()) {
    path = *found;
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

bool on_a_terminal() {
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) return true;
  print_err("vellix-tui needs a terminal: run it with standard input and output on a terminal");
  return false;
}

// --keys: the bindings of the file, if there is one, and the terminal; no broker at all.
int run_keys(const TuiArgs& args) {
  if (!on_a_terminal()) return 2;
  auto settings = vellix_core::config::load_key_settings(args.config);
  if (!settings) {
    print_err(vellix_core::config_failure_line(settings.error()));
    return 1;
  }
  auto bindings = parse_bindings(settings->hotkeys);
  if (!bindings) {
    print_err(bindings.error());
    return 1;
  }
  auto theme = choose_theme(settings->theme, no_color_set());
  if (!theme) {
    print_err(vellix_core::config_failure_line(theme.error()));
    return 1;
  }
  auto renderer = Renderer::open(*theme);
  if (!renderer) {
    print_err(fmt::format("Cannot start the screen: {}", renderer.error().display()));
    return 1;
  }
  KeyTester tester(std::move(*bindings));
  run_key_tester(tester, **renderer);
  (*renderer)->close();
  return 0;
}

int run_parsed(const TuiArgs& args) {
  if (args.keys) return run_keys(args);
  if (!on_a_terminal()) return 2;
  auto config = vellix_core::config::Config::load(args.config);
  if (!config) {
    print_err(vellix_core::config_failure_line(config.error()));
    return 1;
  }
  if (args.client_id) config->broker.client_id = *args.client_id;
  // A binding that cannot work stops the start-up before any connection: a trader must not
  // find out on the first press.
  auto bindings = parse_bindings(config->hotkeys);
  if (!bindings) {
    print_err(bindings.error());
    return 1;
  }
  auto theme = choose_theme(config->theme, no_color_set());
  if (!theme) {
    print_err(vellix_core::config_failure_line(theme.error()));
    return 1;
  }
  auto inbox = std::make_shared<Inbox>();
  // Kept until the process ends: the core's threads may write lines until then.
  auto core_lines = CoreLines::open(config->tui.debug_log);
  if (!core_lines) {
    print_err(vellix_core::config_failure_line(core_lines.error()));
    return 1;
  }
  CoreLines* lines = core_lines->release();
  // Before connecting starts any thread that could write a line.
  vellix_core::debug::set_line_sink(lines->sink());

  print_err(vellix_core::connecting_line(*config));
  auto session = connect_screen(*config);
  if (!session) {
    print_err(vellix_core::connection_failure_line(session.error()));
    return 1;
  }
  const std::string broker_name = session->handle->broker_name();
  const auto account_mismatch = session->account_mismatch;
  vellix_core::state::AppState initial = session->state;
  // [tui] reconnect: the supervisor holds the session and connects again when it is lost;
  // the screen keeps its one handle and one stream across the gaps.
  std::unique_ptr<vellix_core::reconnect::Supervisor> supervisor;
  std::shared_ptr<vellix_core::broker::BrokerHandle> handle;
  std::shared_ptr<vellix_core::broker::EventStream> stream;
  if (config->tui.reconnect) {
    // Reconnects come back as the screen connects: the same client id, no pre-check.
    auto options = vellix_core::reconnect::supervisor_options(*config, session->client_id,
                                                              vellix_core::ConnectOptions{.dxtrade_pre_check = false});
    supervisor = std::make_unique<vellix_core::reconnect::Supervisor>(std::move(*session), std::move(options));
    auto events = supervisor->start();
    if (!events) {
      print_err(vellix_core::connection_failure_line(events.error()));
      return 1;
    }
    handle = supervisor->handle();
    stream = std::make_shared<vellix_core::broker::EventStream>(
        vellix_core::broker::EventStream{std::move(*events), {}});
  } else {
    auto started = vellix_core::broker::start(std::move(session->streamer));
    if (!started) {
      print_err(vellix_core::connection_failure_line(started.error()));
      return 1;
    }
    handle = std::move(session->handle);
    stream = std::make_shared<vellix_core::broker::EventStream>(std::move(*started));
  }

  std::vector<std::string> watchlist = args.symbols;
  watchlist.insert(watchlist.end(), config->tui.watchlist.begin(), config->tui.watchlist.end());
  ScreenState state(broker_name, std::move(initial), std::move(watchlist), std::chrono::steady_clock::now());
  inbox->post(LogNote{LogLevel::info, fmt::format("Connected to {}", broker_name)});
  if (account_mismatch) {
    inbox->post(LogNote{LogLevel::warning, vellix_core::broker::account_warning_line(*account_mismatch)});
  }
  BrokerLink link(inbox, *config);
  if (supervisor) {
    link.set_supervised([watch = supervisor.get()] {
      if (watch->finished()) return false;
      watch->try_now();
      return true;
    });
  }
  // A supervised session feeds each session's order check itself; an unsupervised one is
  // fed here.
  link.attach(std::move(handle), std::move(stream), supervisor ? nullptr : std::move(session->risk_feed));

  const Glyphs& glyphs = glyphs_for_locale();
  ViewOptions options;
  options.read_only = args.read_only;
  options.hotkeys = config->hotkeys;
  options.up_down = std::string(glyphs.up_down);
  {
    auto renderer = Renderer::open(*theme);
    if (!renderer) {
      print_err(fmt::format("Cannot start the screen: {}", renderer.error().display()));
      return 1;
    }
    StderrRedirect quiet(lines->stderr_target());
    RailSettings rails{config->tui.confirm_orders, config->tui.max_order_quantity,
                       config->tui.max_order_value, args.read_only};
    ScreenParts parts{state, link, *inbox, **renderer, glyphs, options,
                      std::chrono::milliseconds(config->tui.refresh_ms),
                      HotkeyTrader(std::move(*bindings), rails)};
    // Only the file's own symbols go back to it: one given with --symbol is for this run.
    if (auto path = config_file_path(args)) {
      parts.file_watchlist = config->tui.watchlist;
      parts.save_watchlist = [path = *path](const std::vector<std::string>& symbols) {
        return vellix_core::config::save_watchlist(path, symbols);
      };
    }
    run_screen(std::move(parts));
    (*renderer)->close();
  }
  return 0;
}

}  // namespace

int run(int argc, const char* const* argv, std::string_view version) {
  try {
    auto parsed = parse_command_line(argc, argv, version);
    if (auto* end = std::get_if<ParseEnd>(&parsed)) {
      std::fputs(end->out.c_str(), stdout);
      std::fputs(end->err.c_str(), stderr);
      return end->status;
    }
    return run_parsed(std::get<TuiArgs>(parsed));
  } catch (const std::exception& e) {
    // Nothing below is meant to throw; if a library still does, the renderer's destructor
    // has given the terminal back by now.
    print_err(fmt::format("Unexpected error: {}", e.what()));
    return 1;
  }
}

}  // namespace vellix_tui
