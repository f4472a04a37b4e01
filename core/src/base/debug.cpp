// Debug-line helpers: the environment switch, UTF-8 aware cuts and escapes, whole-line writes.
#include "base/debug.hpp"

#include <sys/uio.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/utf8.hpp"
#include "base/number_format.hpp"

namespace vellix_core::debug {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, char32_t code_point) {
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const unsigned nibble = (static_cast<unsigned>(code_point) >> shift) & 0xFu;
    if (nibble == 0 && !started && shift > 0) continue;
    started = true;
    out += kHex[nibble];
  }
  out += '}';
}

}  // namespace

bool env_flag_set() noexcept {
  const char* value = std::getenv("VELLIX_DEBUG");
  return value != nullptr && platform::is_valid_utf8(value);
}

std::string_view cut_chars(std::string_view text, std::size_t max_chars) noexcept {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count) {
    const std::size_t length = platform::utf8_sequence_length(text, pos);
    pos += length == 0 ? 1 : length;
  }
  return text.substr(0, pos);
}

namespace {
// Set once at start-up (see set_line_sink); atomic only so that a late call stays defined.
std::atomic<const LineSink*> line_sink{nullptr};
}  // namespace

void set_line_sink(const LineSink* sink) noexcept { line_sink.store(sink, std::memory_order_release); }

void write_line(std::string_view line) noexcept {
  if (const LineSink* sink = line_sink.load(std::memory_order_acquire)) {
    sink->write(sink->context, line);
    return;
  }
  // One writev per line keeps it whole on pipes and terminals; the lock keeps the rare
  // partial write from being split by another thread's line.
  static std::mutex write_lock;
  std::lock_guard<std::mutex> guard(write_lock);
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
  iovec* next = parts;
  int remaining = 2;
  while (remaining > 0) {
    const ssize_t written = ::writev(2, next, remaining);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto left = static_cast<std::size_t>(written);
    while (remaining > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --remaining;
    }
    if (remaining > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [length, code_point] = platform::decode_utf8(text, pos);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      ++pos;
      continue;
    }
    switch (code_point) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        // C0 and C1 control characters and DEL would move the cursor or ring the terminal.
        if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
          append_unicode_escape(out, code_point);
        } else {
          out.append(text.data() + pos, length);
        }
    }
    pos += length;
  }
  out += '"';
}

void append_form(std::string& out, double value) { append_double(out, value); }

void append_form(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace vellix_core::debug
