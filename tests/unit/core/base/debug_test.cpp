// Debug-line helpers: debug forms, character cuts, the environment switch, whole-line writes.
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug.hpp"

namespace vellix_core::debug {
namespace {

using namespace std::string_literals;

struct QuotedCase {
  std::string input;
  std::string expected;
};

TEST(DebugForm, QuotesAndEscapesTexts) {
  const std::vector<QuotedCase> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"it's", R"("it's")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {"nul\0end"s, R"("nul\0end")"},
      {"\x1b[31mred", R"("\u{1b}[31mred")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},                     // U+0085, a C1 control
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xff", R"("\xff")"},                           // never a UTF-8 byte
      {"a\xE2\x82", R"("a\xe2\x82")"},                 // sequence cut short
      {"\xC0\xAF", R"("\xc0\xaf")"},                   // overlong '/'
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},           // surrogate U+D800
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},   // past U+10FFFF
      {"\x80x", R"("\x80x")"},                         // stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_form(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(DebugForm, OptionalsNumbersAndFlags) {
  EXPECT_EQ(to_form(std::optional<std::string>{}), "None");
  EXPECT_EQ(to_form(std::optional<std::string>{"ACC-1"}), R"(Some("ACC-1"))");
  EXPECT_EQ(to_form(std::optional<std::string>{""}), R"(Some(""))");
  EXPECT_EQ(to_form(std::optional<double>{}), "None");
  EXPECT_EQ(to_form(std::optional<double>{1.5}), "Some(1.5)");
  EXPECT_EQ(to_form(std::optional<double>{100.0}), "Some(100.0)");
  EXPECT_EQ(to_form(std::optional<double>{-0.1}), "Some(-0.1)");
  EXPECT_EQ(to_form(std::optional<double>{1e20}), "Some(1e20)");
  EXPECT_EQ(to_form(std::optional<bool>{true}), "Some(true)");
  EXPECT_EQ(to_form(std::optional<bool>{false}), "Some(false)");
  EXPECT_EQ(to_form(std::optional<std::int64_t>{-42}), "Some(-42)");
  EXPECT_EQ(to_form(true), "true");
  EXPECT_EQ(to_form(std::size_t{7}), "7");
}

TEST(DebugForm, ListsAndMaps) {
  EXPECT_EQ(to_form(std::vector<std::string>{}), "[]");
  EXPECT_EQ(to_form(std::vector<std::string>{"LOC1", "LOC \"2\""}), R"(["LOC1", "LOC \"2\""])");
  EXPECT_EQ(to_form(std::map<std::string, std::string>{}), "{}");
  EXPECT_EQ(to_form(std::map<std::string, std::string>{{"k", "v"}, {"a", "b"}}),
            R"({"a": "b", "k": "v"})");
  const std::map<std::string, std::map<std::string, std::string>> routes = {
      {"ACC-1", {{"STOCK", "SMART"}, {"OPTION", "CBOE"}}}, {"ACC-2", {}}};
  EXPECT_EQ(to_form(routes), R"({"ACC-1": {"OPTION": "CBOE", "STOCK": "SMART"}, "ACC-2": {}})");
  EXPECT_EQ(to_form(std::optional<std::map<std::string, std::string>>{{{"x", "1"}}}),
            R"(Some({"x": "1"}))");
}

TEST(DebugForm, PrintsThroughFmt) {
  const std::optional<std::string> id = "A";
  const std::optional<double> none;
  EXPECT_EQ(fmt::format("id={} v={} n={}", form(id), form(none), 3), R"(id=Some("A") v=None n=3)");
}

struct CutCase {
  std::string text;
  std::size_t max_chars;
  std::string expected;
};

TEST(CutChars, CountsCharactersNotBytes) {
  const std::vector<CutCase> cases = {
      {"hello", 3, "hel"},
      {"abc", 0, ""},
      {"abc", 10, "abc"},
      {"", 5, ""},
      {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 2, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
      // Invalid bytes count one each and come through unchanged.
      {"\xff\xfe" "ab", 3, "\xff\xfe" "a"},
      {"a\xE2\x82", 2, "a\xE2"},
      {"a\xE2\x82", 5, "a\xE2\x82"},
      {"\xE2\x82\xAC\x80", 1, "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_chars(c.text, c.max_chars), c.expected) << c.text << " / " << c.max_chars;
  }
}

// Sets VELLIX_DEBUG for one scope and puts back what was there, so the switch other tests in
// this binary rely on survives.
class ScopedDebugEnv {
 public:
  explicit ScopedDebugEnv(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("VELLIX_DEBUG")) saved_ = old;
    if (value) {
      ::setenv("VELLIX_DEBUG", value->c_str(), 1);
    } else {
      ::unsetenv("VELLIX_DEBUG");
    }
  }
  ~ScopedDebugEnv() {
    if (saved_) {
      ::setenv("VELLIX_DEBUG", saved_->c_str(), 1);
    } else {
      ::unsetenv("VELLIX_DEBUG");
    }
  }
  ScopedDebugEnv(const ScopedDebugEnv&) = delete;
  ScopedDebugEnv& operator=(const ScopedDebugEnv&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(EnvFlag, AnyValidTextTurnsItOn) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false}, {"", true},           {"1", true},
      {"0", true},           {"false", true},      {"caf\xC3\xA9", true},
      {"\xff", false},       {"ok\xC0\xAF", false},
  };
  for (const auto& [value, expected] : cases) {
    ScopedDebugEnv env(value);
    EXPECT_EQ(env_flag_set(), expected) << value.value_or("<unset>");
  }
}

TEST(WriteLine, EndsEachLineAndKeepsLongLinesWhole) {
  const std::string long_text(3000, 'x');
  testing::internal::CaptureStderr();
  write_line("[test] one");
  print_line("[test] {} {}", "two", form(std::optional<double>{2.0}));
  print_line("[test] {}", long_text);  // past the formatting buffer's inline size
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[test] one\n[test] two Some(2.0)\n[test] " + long_text + "\n");
}

TEST(WriteLine, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  testing::internal::CaptureStderr();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        const std::string line(2000, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) write_line(line);
      });
    }
  }
  std::istringstream captured(testing::internal::GetCapturedStderr());
  std::map<char, int> seen;
  std::string line;
  while (std::getline(captured, line)) {
    ASSERT_EQ(line.size(), 2000u);
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "mixed line";
    ++seen[line[0]];
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [c, count] : seen) EXPECT_EQ(count, kLines) << c;
}

// The screen front end takes the lines (to its log file and its message pane), so that
// nothing but the screen reaches the terminal.
TEST(WriteLine, SinkTakesTheLinesUntilReset) {
  std::vector<std::string> taken;
  const LineSink sink{[](void* context, std::string_view line) noexcept {
                        static_cast<std::vector<std::string>*>(context)->emplace_back(line);
                      },
                      &taken};
  testing::internal::CaptureStderr();
  set_line_sink(&sink);
  write_line("[test] to the sink");
  print_line("[test] {}", 2);
  set_line_sink(nullptr);
  write_line("[test] back");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[test] back\n");
  EXPECT_EQ(taken, (std::vector<std::string>{"[test] to the sink", "[test] 2"}));
}

}  // namespace
}  // namespace vellix_core::debug
