// A password written into the broker URL never reaches the screen.
#include "connect/display_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellix_core {
namespace {

TEST(UrlForDisplay, MasksOnlyThePassword) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://trade.example.com", "https://trade.example.com"},
      {"https://trade.example.com:8443/path?q=a@b:c", "https://trade.example.com:8443/path?q=a@b:c"},
      {"https://user@trade.example.com/", "https://user@trade.example.com/"},
      {"https://user:s3cret@trade.example.com/x", "https://user:***@trade.example.com/x"},
      {"https://user:p@ss:w@host:1/x#f@g", "https://user:***@host:1/x#f@g"},
      {"https://:secret@host", "https://:***@host"},
      {"trade.example.com", "trade.example.com"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(url_for_display(url), shown) << url;
}

}  // namespace
}  // namespace vellix_core
