// Where the core's diagnostic lines go while the screen owns the terminal: the debug log file
// when one is configured, else nowhere. They are the core's own account of its work (order
// payloads, pre-check answers, threads ending), written for whoever debugs it; what a trader
// must read reaches the message log as the screen's own lines. vellix-cli keeps writing them
// to standard error.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/debug.hpp"
#include "base/result.hpp"

namespace vellix_tui {

class CoreLines {
 public:
  // Opens (creates or appends to) `debug_log` when given; failing to open it is an error.
  [[nodiscard]] static vellix_core::Result<std::unique_ptr<CoreLines>> open(
      const std::optional<std::string>& debug_log);
  ~CoreLines();
  CoreLines(const CoreLines&) = delete;
  CoreLines& operator=(const CoreLines&) = delete;

  // The sink to give vellix_core::debug::set_line_sink; lives as long as this object.
  const vellix_core::debug::LineSink* sink() const { return &sink_; }
  // Standard error may point here while the screen is up (the log file, or /dev/null).
  int stderr_target() const { return fd_; }

 private:
  explicit CoreLines(int fd);
  static void write(void* context, std::string_view line) noexcept;

  int fd_ = -1;
  vellix_core::debug::LineSink sink_;
};

}  // namespace vellix_tui
