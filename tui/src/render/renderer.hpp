// The only code that calls the terminal library: takes over the terminal, copies a Grid to
// it (only the cells that changed, and nothing when nothing did), and gives the terminal
// back as it was.
//
//   auto screen = Renderer::open(theme);   // raw keys, no echo, alternate screen, bracketed
//                                          // paste and focus reports on
//   if (!screen) fail(screen.error());     // e.g. TERM names no known terminal
//   (*screen)->draw(grid);
//   (*screen)->resize(terminal_size());    // after SIGWINCH
//   (*screen)->close();                    // also done by the destructor
#pragma once

#include <cstdio>
#include <memory>

#include "base/result.hpp"
#include "view/grid.hpp"
#include "view/theme.hpp"

namespace vellix_tui {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

// The size of the terminal on standard output, from the kernel.
[[nodiscard]] TerminalSize terminal_size();

class Renderer {
 public:
  // On the terminal of `out` and `in` (standard output and input unless a benchmark gives a
  // pseudo-terminal of its own).
  [[nodiscard]] static vellix_core::Result<std::unique_ptr<Renderer>> open(
      ThemeName theme, std::FILE* out = stdout, std::FILE* in = stdin);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // True when the grid differed from the last one drawn and was written out.
  bool draw(const Grid& grid);
  void resize(TerminalSize size);
  // Restores the terminal; safe to call twice.
  void close();

 private:
  explicit Renderer(ThemeName theme);
  void set_up(ThemeName theme);

  void* screen_ = nullptr;  // the terminal library's SCREEN
  std::FILE* out_ = stdout;
  Palette palette_;
  Grid shown_;
  bool open_ = false;
  bool colour_ = false;
};

}  // namespace vellix_tui
