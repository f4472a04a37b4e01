// Scraping the CSRF token out of the DXtrade start page.
#include "dxtrade/csrf.hpp"

namespace vellix_core::dxtrade {

// Finds the token with three forward searches, each starting from what the one before found, so a
// `content` attribute written ahead of `name="csrf"` is not seen; an empty result can also mean
// empty `content`.
std::string scrape_csrf_token(std::string_view start_page) {
  constexpr std::string_view kName = R"(name="csrf")";
  constexpr std::string_view kContent = R"(content=")";
  const auto name = start_page.find(kName);
  if (name == std::string_view::npos) return {};
  const auto content = start_page.find(kContent, name);
  if (content == std::string_view::npos) return {};
  const auto start = content + kContent.size();
  const auto end = start_page.find('"', start);
  if (end == std::string_view::npos) return {};
  return std::string(start_page.substr(start, end - start));
}

}  // namespace vellix_core::dxtrade
