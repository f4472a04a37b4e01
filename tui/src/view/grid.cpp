// The in-memory screen.
#include "view/grid.hpp"

namespace vellix_tui {

Grid::Grid(int width, int height)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

int Grid::put(int x, int y, std::string_view text, Role role, int max_width) {
  if (y < 0 || y >= height_ || x >= width_) return 0;
  int written = 0;
  std::size_t pos = 0;
  while (pos < text.size() && written < max_width && x + written < width_) {
    const char32_t ch = next_code_point(text, pos);
    if (x + written >= 0) {
      cells_[static_cast<std::size_t>(y * width_ + x + written)] = Cell{ch, role};
    }
    ++written;
  }
  return written;
}

void Grid::put_char(int x, int y, char32_t ch, Role role) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cells_[static_cast<std::size_t>(y * width_ + x)] = Cell{ch, role};
}

void Grid::paint(int x, int y, int width, Role role) {
  if (y < 0 || y >= height_) return;
  for (int i = x < 0 ? 0 : x; i < x + width && i < width_; ++i) {
    cells_[static_cast<std::size_t>(y * width_ + i)].role = role;
  }
}

void Grid::fill(int x, int y, int width, int height, char32_t ch, Role role) {
  for (int row = y; row < y + height; ++row) {
    for (int col = x; col < x + width; ++col) put_char(col, row, ch, role);
  }
}

std::string Grid::row_text(int y) const {
  std::string out;
  out.reserve(static_cast<std::size_t>(width_));
  for (int x = 0; x < width_; ++x) append_utf8(out, at(x, y).ch);
  return out;
}

std::string Grid::text() const {
  std::string out;
  for (int y = 0; y < height_; ++y) {
    if (y > 0) out += '\n';
    out += row_text(y);
  }
  return out;
}

}  // namespace vellix_tui
