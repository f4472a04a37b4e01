// The CSRF token of a DXtrade session, found in the platform's start page.
#pragma once

#include <string>
#include <string_view>

namespace vellix_core::dxtrade {

// From the first `name="csrf"`, the text between the next `content="` and the double quote
// after it; the empty text when any of the three is missing. The page is not parsed as HTML:
// the platform writes the token into a meta tag of a fixed shape.
[[nodiscard]] std::string scrape_csrf_token(std::string_view start_page);

}  // namespace vellix_core::dxtrade
