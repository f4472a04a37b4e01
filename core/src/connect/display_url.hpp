// A URL as it may be shown on screen: a password written into it is masked.
#pragma once

#include <string>
#include <string_view>

namespace vellix_core {

// "https://user:secret@host/x" -> "https://user:***@host/x"; anything else unchanged.
std::string url_for_display(std::string_view url);

}  // namespace vellix_core
