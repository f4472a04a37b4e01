// Where the commands write: a file descriptor in the program, a string in tests.
//
// A write failure is sticky: later writes are skipped, so a closed pipe ends a report at once
// instead of failing once per line. The caller checks ok() and decides the exit status.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace vellix_cli {

// How a command writes what it got: the table (or text) people read, or JSON (--json).
enum class OutputForm { table, json };

class Output {
 public:
  virtual ~Output() = default;

  // Writes all of `text` unless an earlier write has failed.
  void write(std::string_view text) {
    if (ok_) ok_ = write_all(text);
  }

  bool ok() const noexcept { return ok_; }

 protected:
  // Writes the whole text; false on failure.
  virtual bool write_all(std::string_view text) = 0;

 private:
  bool ok_ = true;
};

// Writes one formatted line (the newline is added).
template <typename... Args>
void println(Output& out, fmt::format_string<Args...> format, Args&&... args) {
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  line += '\n';
  out.write(line);
}

// A text the broker may leave out, printed as "?" when it did: every report and probe shows a
// missing field the same way.
inline const std::string& text_or_unknown(const std::optional<std::string>& text) {
  static const std::string unknown = "?";
  return text ? *text : unknown;
}

// Unbuffered writes to a file descriptor, so lines reach a terminal or pipe as they are
// printed. The process must ignore SIGPIPE for a closed pipe to show up as a failed write.
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) noexcept : fd_(fd) {}

  // The errno of the failed write, 0 while none failed.
  int error() const noexcept { return error_; }

 protected:
  bool write_all(std::string_view text) override;

 private:
  int fd_;
  int error_ = 0;
};

class StringOutput final : public Output {
 public:
  const std::string& text() const noexcept { return text_; }

 protected:
  bool write_all(std::string_view text) override {
    text_ += text;
    return true;
  }

 private:
  std::string text_;
};

}  // namespace vellix_cli
