// Debug lines: the VELLIX_DEBUG switch, the debug forms that values print in, character-safe
// cuts of long texts, and whole-line writes to standard error.
//
// Each module keeps its own switch, read once at its first debug check; a function-local
// static makes that first read race-safe:
//
//   bool debug_enabled() {
//     static const bool on = debug::env_flag_set();
//     return on;
//   }
//   if (debug_enabled())
//     debug::print_line("[ws] Got message type={} id={}", type, debug::form(optional_id));
//
// Debug forms: texts quoted and escaped ("a\"b"), optionals as Some(…) or None, numbers in
// shortest round-trip form with ".0" kept, lists as ["a", "b"], maps as {"k": "v"}.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vellix_core::debug {

// Reads VELLIX_DEBUG now: true when it is set to valid UTF-8 text, the empty text included.
[[nodiscard]] bool env_flag_set() noexcept;

// The longest prefix of `text` holding at most `max_chars` characters. A well-formed UTF-8
// sequence counts as one character and is never split; each byte that starts no well-formed
// sequence counts as one character of its own.
[[nodiscard]] std::string_view cut_chars(std::string_view text, std::size_t max_chars) noexcept;

// Writes `line` and a line end to the line sink (standard error unless redirected) in one
// system call, so that lines written by different threads never interleave. Failures are
// ignored: a diagnostic must not fail the operation it describes.
void write_line(std::string_view line) noexcept;

// Where write_line sends lines instead of standard error: `write(context, line)` is called
// once per line (without its line end), from whichever thread wrote the line, and must not
// throw. A program whose terminal must show nothing but its own screen sets one once at
// start-up, before it starts any thread that could write a line, and keeps the sink alive for
// the rest of the process. nullptr restores standard error.
struct LineSink {
  void (*write)(void* context, std::string_view line) noexcept = nullptr;
  void* context = nullptr;
};
void set_line_sink(const LineSink* sink) noexcept;

// Formats one line with fmt and writes it as write_line does. Short lines need no heap.
template <typename... Args>
void print_line(fmt::format_string<Args...> format, Args&&... args) {
  fmt::basic_memory_buffer<char, 512> buffer;
  fmt::format_to(std::back_inserter(buffer), format, std::forward<Args>(args)...);
  write_line(std::string_view(buffer.data(), buffer.size()));
}

// --- Debug forms, appended to `out` ----------------------------------------------------

// The text in double quotes with \" \\ \n \r \t \0 escaped, other control characters as
// \u{1b}, and bytes that are not well-formed UTF-8 as \xff.
void append_quoted(std::string& out, std::string_view text);

inline void append_form(std::string& out, std::string_view text) { append_quoted(out, text); }
inline void append_form(std::string& out, const std::string& text) { append_quoted(out, text); }
inline void append_form(std::string& out, const char* text) { append_quoted(out, text); }
void append_form(std::string& out, double value);
void append_form(std::string& out, bool value);

template <typename T>
  requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
void append_form(std::string& out, T value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}

template <typename T>
void append_form(std::string& out, const std::optional<T>& value);
template <typename T>
void append_form(std::string& out, const std::vector<T>& items);
template <typename K, typename V, typename C, typename A>
void append_form(std::string& out, const std::map<K, V, C, A>& entries);

template <typename T>
void append_form(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append_form(out, *value);
  out += ')';
}

template <typename T>
void append_form(std::string& out, const std::vector<T>& items) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    append_form(out, item);
  }
  out += ']';
}

template <typename K, typename V, typename C, typename A>
void append_form(std::string& out, const std::map<K, V, C, A>& entries) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!first) out += ", ";
    first = false;
    append_form(out, key);
    out += ": ";
    append_form(out, value);
  }
  out += '}';
}

template <typename T>
[[nodiscard]] std::string to_form(const T& value) {
  std::string out;
  append_form(out, value);
  return out;
}

// A value to be printed by fmt in its debug form: fmt::format("x={}", debug::form(x)).
// Holds a reference, so use it within the one formatting expression.
template <typename T>
struct Form {
  const T& value;
};

template <typename T>
[[nodiscard]] Form<T> form(const T& value) {
  return Form<T>{value};
}

}  // namespace vellix_core::debug

template <typename T>
struct fmt::formatter<vellix_core::debug::Form<T>> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const vellix_core::debug::Form<T>& f, FormatContext& ctx) const
      -> decltype(ctx.out()) {
    std::string text;
    vellix_core::debug::append_form(text, f.value);
    return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
  }
};
