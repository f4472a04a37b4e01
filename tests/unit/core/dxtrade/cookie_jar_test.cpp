// The cookie jar's rules and the CSRF token scrape, as tables of input and exact result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dxtrade/auth.hpp"
#include "dxtrade/csrf.hpp"

namespace vellix_core::dxtrade::auth {
namespace {

// The jar does not promise an order, so compare the "; "-separated pairs as a set.
std::vector<std::string> pairs_of(const std::string& header) {
  std::vector<std::string> pairs;
  std::size_t start = 0;
  while (!header.empty()) {
    const auto end = header.find("; ", start);
    pairs.push_back(header.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

TEST(CookieJar, SetCookieValuesFoldIntoTheHeaderString) {
  struct Case {
    std::vector<std::string> set_cookies;
    std::vector<std::string> pairs;
  };
  const Case cases[] = {
      {{}, {}},
      {{"a=1"}, {"a=1"}},
      {{"a=1", "a=2"}, {"a=2"}},
      {{"  sid  =  abc  ; Path=/; HttpOnly"}, {"sid=abc"}},
      {{"\tsid=abc\t"}, {"sid=abc"}},
      {{"x=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Secure"}, {"x=1"}},
      {{"a=1", "novalue", "flag; b=2"}, {"a=1"}},
      {{"a=b=c"}, {"a=b=c"}},
      {{"empty="}, {"empty="}},
      {{"b=2", "a=1", "c=3", "b=4"}, {"a=1", "b=4", "c=3"}},
  };
  for (const auto& c : cases) {
    CookieJar jar;
    for (const auto& v : c.set_cookies) jar.merge_set_cookie(v);
    EXPECT_EQ(pairs_of(jar.to_header_string()), c.pairs)
        << "after " << ::testing::PrintToString(c.set_cookies);
  }
}

TEST(CookieJar, PairsAreJoinedBySemicolonAndSpace) {
  CookieJar jar;
  jar.merge_set_cookie("JSESSIONID=A1");
  jar.merge_set_cookie("DXTFID=b2");
  const std::string header = jar.to_header_string();
  EXPECT_TRUE(header == "JSESSIONID=A1; DXTFID=b2" || header == "DXTFID=b2; JSESSIONID=A1") << header;
  EXPECT_EQ(jar.value_of("DXTFID"), "b2");
  EXPECT_EQ(jar.value_of("missing"), std::nullopt);
}

TEST(CookieJar, MergesEverySetCookieOfAResponseInOrder) {
  platform::HttpResponse response;
  response.set_cookies = {"sid=old; Path=/", "other=1", "sid=new; HttpOnly"};
  CookieJar jar;
  jar.merge_set_cookie("kept=yes");
  jar.merge_from_response(response);
  EXPECT_EQ(pairs_of(jar.to_header_string()),
            (std::vector<std::string>{"kept=yes", "other=1", "sid=new"}));
}

TEST(CsrfScrape, TokenIsTheContentAfterTheCsrfName) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(<html><head><meta name="csrf" content="7f3a-b9"></head>)", "7f3a-b9"},
      {R"(<meta name="csrf" id="x" content="tok">)", "tok"},
      {R"(<meta content="before" name="x"><meta name="csrf" content="after">)", "after"},
      {R"(<meta name="csrf" content="">)", ""},
      {R"(<meta name="csrf" content="first"><meta name="csrf" content="second">)", "first"},
      {R"(<meta name="csrf-token" content="abc">)", ""},
      {R"(<meta name="other" content="abc">)", ""},
      {R"(<meta name="csrf">)", ""},
      {R"(<meta name="csrf" content="unterminated)", ""},
      {"", ""},
  };
  for (const auto& [page, token] : cases) EXPECT_EQ(scrape_csrf_token(page), token) << page;
}

}  // namespace
}  // namespace vellix_core::dxtrade::auth
