// Masking the password of a URL's user information before the URL is printed.
#include "connect/display_url.hpp"

namespace vellix_core {

std::string url_for_display(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority_begin = scheme_end + 3;
  const std::size_t authority_end = url.find_first_of("/?#", authority_begin);
  const std::string_view authority = url.substr(
      authority_begin,
      authority_end == std::string_view::npos ? std::string_view::npos : authority_end - authority_begin);
  // The last '@' ends the user information: a password may itself hold an '@'.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, authority_begin + colon + 1));
  shown += "***";
  shown += url.substr(authority_begin + at);
  return shown;
}

}  // namespace vellix_core
