// ncurses behind the Renderer.
#include "render/renderer.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <fmt/format.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace vellix_tui {

namespace {

// Terminal modes the key decoder relies on: pasted text arrives between ESC[200~ and ESC[201~
// instead of as typed keys, and the window's focus changes arrive as ESC[I and ESC[O.
// Terminals without them ignore the requests.
constexpr const char* kInputModesOn = "\x1b[?2004h\x1b[?1004h";
constexpr const char* kInputModesOff = "\x1b[?1004l\x1b[?2004l";

short curses_colour(Colour colour) {
  switch (colour) {
    case Colour::terminal: return -1;
    case Colour::black: return COLOR_BLACK;
    case Colour::red: return COLOR_RED;
    case Colour::green: return COLOR_GREEN;
    case Colour::yellow: return COLOR_YELLOW;
    case Colour::blue: return COLOR_BLUE;
    case Colour::magenta: return COLOR_MAGENTA;
    case Colour::cyan: return COLOR_CYAN;
    case Colour::white: return COLOR_WHITE;
  }
  return -1;
}

attr_t curses_attributes(const Style& style) {
  attr_t out = A_NORMAL;
  if (style.attributes & kBold) out |= A_BOLD;
  if (style.attributes & kReverse) out |= A_REVERSE;
  if (style.attributes & kUnderline) out |= A_UNDERLINE;
  if (style.attributes & kDim) out |= A_DIM;
  return out;
}

}  // namespace

TerminalSize terminal_size() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    return {size.ws_col, size.ws_row};
  }
  return {};
}

vellix_core::Result<std::unique_ptr<Renderer>> Renderer::open(ThemeName theme, std::FILE* out,
                                                              std::FILE* in) {
  std::unique_ptr<Renderer> renderer(new Renderer(theme));
  // newterm, unlike initscr, reports an unknown terminal instead of ending the process.
  SCREEN* screen = newterm(nullptr, out, in);
  if (screen == nullptr) {
    const char* term = std::getenv("TERM");
    return vellix_core::Error::io(fmt::format("cannot use the terminal (TERM={})", term ? term : ""));
  }
  renderer->screen_ = screen;
  renderer->out_ = out;
  renderer->open_ = true;
  renderer->set_up(theme);
  std::fputs(kInputModesOn, out);
  std::fflush(out);
  return renderer;
}

Renderer::Renderer(ThemeName theme) : palette_(palette(theme)) {}

void Renderer::set_up(ThemeName theme) {
  raw();  // Ctrl-C arrives as a key, not a signal: quitting restores the terminal the same way
  noecho();
  nonl();
  curs_set(0);
  intrflush(stdscr, FALSE);
  if (theme != ThemeName::mono && has_colors()) {
    start_color();
    use_default_colors();
    colour_ = true;
    for (std::size_t role = 0; role < palette_.size(); ++role) {
      init_pair(static_cast<short>(role + 1), curses_colour(palette_[role].foreground),
                curses_colour(palette_[role].background));
    }
  }
}

Renderer::~Renderer() { close(); }

void Renderer::close() {
  if (!open_) return;
  open_ = false;
  std::fputs(kInputModesOff, out_);
  std::fflush(out_);
  curs_set(1);
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  std::fflush(out_);
}

void Renderer::resize(TerminalSize size) {
  if (!open_) return;
  resizeterm(size.rows, size.columns);
  clearok(curscr, TRUE);
  shown_ = Grid();  // everything is drawn again
}

bool Renderer::draw(const Grid& grid) {
  if (!open_ || grid == shown_) return false;
  const bool same_size = grid.width() == shown_.width() && grid.height() == shown_.height();
  if (!same_size) erase();
  for (int y = 0; y < grid.height() && y < LINES; ++y) {
    for (int x = 0; x < grid.width() && x < COLS; ++x) {
      const Cell& cell = grid.at(x, y);
      if (same_size && cell == shown_.at(x, y)) continue;
      const auto role = static_cast<std::size_t>(cell.role);
      const Style& style = palette_[role];
      const short pair = colour_ ? static_cast<short>(role + 1) : 0;
      wchar_t text[2] = {static_cast<wchar_t>(cell.ch), L'\0'};
      cchar_t out;
      setcchar(&out, text, curses_attributes(style), pair, nullptr);
      // The bottom-right cell scrolls some terminals when written with the cursor moving
      // past it; mvins_wch writes it without moving.
      if (y == LINES - 1 && x == COLS - 1) {
        mvins_wch(y, x, &out);
      } else {
        mvadd_wch(y, x, &out);
      }
    }
  }
  shown_ = grid;
  refresh();
  return true;
}

}  // namespace vellix_tui
