// Finding [tui]'s watchlist array in TOML text by hand (a TOML writer would lose the comments),
// then proving the edit with the parser.
#include "config/watchlist_line.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/file_write.hpp"
#include "config/toml_writer.hpp"

namespace vellix_core::config {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  while (!line.empty() && (is_space(line.back()) || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The table a header line opens ("tui" for "[tui]", "hotkeys" for "[[hotkeys]]"), when the
// line is a header.
std::optional<std::string> header_name(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const bool array = line.size() > 1 && line[1] == '[';
  line.remove_prefix(array ? 2 : 1);
  const auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(trimmed(line.substr(0, close)));
}

// The end (one past the closing bracket) of the array opening at `open`, skipping strings and
// comments; npos when it never closes.
std::size_t array_end(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      const auto eol = text.find('\n', i);
      if (eol == std::string_view::npos) return std::string_view::npos;
      i = eol;
    } else if (c == '"' || c == '\'') {
      const bool triple = text.compare(i, 3, std::string(3, c)) == 0;
      const std::string closing = triple ? std::string(3, c) : std::string(1, c);
      std::size_t j = i + closing.size();
      while (j < text.size()) {
        if (c == '"' && text[j] == '\\') {
          j += 2;
          continue;
        }
        if (text.compare(j, closing.size(), closing) == 0) break;
        ++j;
      }
      if (j >= text.size()) return std::string_view::npos;
      i = j + closing.size() - 1;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

std::string array_text(const std::vector<std::string>& symbols) {
  std::string out = "[";
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) out += ", ";
    out += toml_basic_string(symbols[i]);
  }
  return out + "]";
}

struct Found {
  std::optional<std::size_t> tui_header_end;  // just past the [tui] line's end
  std::optional<std::size_t> value_begin;     // the watchlist array's '['
};

Found find_watchlist(std::string_view text) {
  Found found;
  std::optional<std::string> table;
  std::size_t at = 0;
  while (at < text.size()) {
    auto eol = text.find('\n', at);
    const std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
    const std::string_view line = text.substr(at, next - at);
    if (auto name = header_name(line)) {
      table = std::move(name);
      if (*table == "tui" && !found.tui_header_end) found.tui_header_end = next;
    } else if (table == "tui") {
      if (trimmed(line).substr(0, 9) == "watchlist") {
        const std::size_t key_end = line.find("watchlist") + 9;
        std::size_t i = key_end;
        while (i < line.size() && is_space(line[i])) ++i;
        if (i < line.size() && line[i] == '=') {
          ++i;
          while (i < line.size() && is_space(line[i])) ++i;
          if (i < line.size() && line[i] == '[') {
            found.value_begin = at + i;
            return found;
          }
        }
      }
    }
    at = next;
  }
  return found;
}

Error refused(std::string_view why) {
  return Error::config(fmt::format("Cannot rewrite the watchlist line: {}", why));
}

// The TOML reader reports syntax errors by exception; none may leave this file.
Result<toml::table> parsed(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return refused(e.description());
  } catch (const std::exception& e) {
    return refused(e.what());
  }
}

}  // namespace

Result<std::string> with_watchlist(std::string_view text, const std::vector<std::string>& symbols) {
  auto before = parsed(text);
  if (!before) return std::move(before).error();

  const Found found = find_watchlist(text);
  std::string out;
  const std::string line_value = array_text(symbols);
  if (found.value_begin) {
    const std::size_t end = array_end(text, *found.value_begin);
    if (end == std::string_view::npos) return refused("its array never closes");
    out.append(text.substr(0, *found.value_begin));
    out += line_value;
    out.append(text.substr(end));
  } else if (found.tui_header_end) {
    out.append(text.substr(0, *found.tui_header_end));
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "watchlist = " + line_value + "\n";
    out.append(text.substr(*found.tui_header_end));
  } else {
    out.append(text);
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!out.empty()) out += '\n';
    out += "[tui]\nwatchlist = " + line_value + "\n";
  }

  // The edit is proven, not trusted: the new text must say what the old one did, but for the
  // watchlist, which must be the one asked for.
  auto after = parsed(out);
  if (!after) return std::move(after).error();
  toml::array wanted;
  for (const auto& symbol : symbols) wanted.push_back(symbol);
  const toml::array* written = after->at_path("tui.watchlist").as_array();
  if (written == nullptr || *written != wanted) return refused("the file holds it in a form this edit does not read");
  toml::table old_rest = std::move(*before);
  toml::table new_rest = std::move(*after);
  if (auto* tui = old_rest["tui"].as_table()) tui->erase("watchlist");
  if (auto* tui = new_rest["tui"].as_table()) {
    tui->erase("watchlist");
    if (tui->empty() && !old_rest.contains("tui")) new_rest.erase("tui");
  }
  if (old_rest != new_rest) return refused("the edit would change another key");
  return out;
}

Result<void> save_watchlist(const std::filesystem::path& path, const std::vector<std::string>& symbols) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Error::config(fmt::format("Cannot read {}: {}", path.string(),
                                     std::generic_category().message(errno)),
                         Error::Cause::io);
  }
  std::ostringstream read;
  read << in.rdbuf();
  auto text = with_watchlist(read.str(), symbols);
  if (!text) return std::move(text).error();
  VX_TRY(replace_file_contents(path, *text));
  if (::chmod(path.c_str(), 0600) != 0) {
    return Error::config(fmt::format("Cannot make {} private: {}", path.string(),
                                     std::generic_category().message(errno)),
                         Error::Cause::io);
  }
  return ok();
}

}  // namespace vellix_core::config
