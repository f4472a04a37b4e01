// The in-memory screen.
#include "grid.hpp"

namespace vellix_tui {

namespace {

// The code point at `pos` and its length; an invalid byte reads as '?' of length 1.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // The lead byte's high bits give the sequence length. Zero marks a byte that cannot start one,
  // such as a stray continuation byte.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return U'?';
  }
  // Drops the length bits of the lead byte, then each continuation byte adds six bits. E2 94 80
  // gives 0x2, then 0x94, then 0x2500.
  char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      // Skips the lead byte alone, so a good character after a broken sequence is still read: E2
      // 41 gives '?' and then 'A'.
      ++pos;
      return U'?';
    }
    ch = (ch << 6) | (next & 0x3F);
  }
  pos += length;
  // Control characters from a broker's text must not move the terminal's cursor.
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return U'?';
  return ch;
}

}  // namespace

// The cell count uses the clamped members, not the arguments, so a negative size gives an empty
// grid. This needs width_ and height_ declared before cells_.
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
    // Text left of column 0 is decoded and counted but not stored: "abcd" at x = -2 shows "cd" in
    // columns 0 and 1 and returns 4.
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
  // Only the start is clamped; the end stays x + width, so x = -2 with width 5 paints columns 0 to
  // 2.
  for (int i = x < 0 ? 0 : x; i < x + width && i < width_; ++i) {
    cells_[static_cast<std::size_t>(y * width_ + i)].role = role;
  }
}

// put_char clips each cell, so the rectangle may hang over any edge.
void Grid::fill(int x, int y, int width, int height, char32_t ch, Role role) {
  for (int row = y; row < y + height; ++row) {
    for (int col = x; col < x + width; ++col) put_char(col, row, ch, role);
  }
}

// y must be a valid row, since at() does no bounds check.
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

// Uses the same decoder as Grid::put, so an invalid byte counts as one cell here too and measured
// widths match what is drawn.
int cell_width(std::string_view text) {
  int width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    next_code_point(text, pos);
    ++width;
  }
  return width;
}

// The inverse of next_code_point: 0x2500 falls in the three-byte range and becomes E2 94 80.
void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace vellix_tui
