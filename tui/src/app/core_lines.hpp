// Where the core's diagnostic lines go while the screen owns the terminal: the debug log
// file when one is configured, and, unless VELLIX_DEBUG asks for every debug line, the
// message log on screen (the lines written then are the ones a trader should read: order
// answers, broker notices, warnings).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/inbox.hpp"
#include "base/debug.hpp"
#include "base/result.hpp"

namespace vellix_tui {

class CoreLines {
 public:
  // Opens (creates or appends to) `debug_log` when given; failing to open it is an error.
  [[nodiscard]] static vellix_core::Result<std::unique_ptr<CoreLines>> open(
      const std::optional<std::string>& debug_log, std::shared_ptr<Inbox> inbox);
  ~CoreLines();
  CoreLines(const CoreLines&) = delete;
  CoreLines& operator=(const CoreLines&) = delete;

  // The sink to give vellix_core::debug::set_line_sink; lives as long as this object.
  const vellix_core::debug::LineSink* sink() const { return &sink_; }
  // Standard error may point here while the screen is up (the log file, or /dev/null).
  int stderr_target() const { return fd_; }

 private:
  CoreLines(int fd, bool to_screen, std::shared_ptr<Inbox> inbox);
  static void write(void* context, std::string_view line) noexcept;

  int fd_ = -1;
  bool to_screen_ = false;
  std::shared_ptr<Inbox> inbox_;
  vellix_core::debug::LineSink sink_;
};

}  // namespace vellix_tui
