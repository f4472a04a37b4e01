// The five DXtrade header sets, as lists and as the bytes that reach the platform.
#include <gtest/gtest.h>

#include <string>

#include "dxtrade/auth.hpp"
#include "support/loopback_server.hpp"

namespace vellix_core::dxtrade::auth {
namespace {

using platform::HttpHeaders;

const std::string kBase = "https://demo.dx.example";
const std::string kSecChUa = R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";

CookieJar jar_with(std::initializer_list<const char*> set_cookies) {
  CookieJar jar;
  for (const char* v : set_cookies) jar.merge_set_cookie(v);
  return jar;
}

TEST(HeaderSets, FixedTextsHaveTheirExactLengths) {
  EXPECT_EQ(kUserAgent,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/133.0.0.0 Safari/537.36");
  EXPECT_EQ(kUserAgent.size(), 101u);
  EXPECT_EQ(kSecChUa.size(), 65u);
  EXPECT_EQ(session_client_options().user_agent, kUserAgent);
}

TEST(HeaderSets, EachSetIsExactlyItsColumnInOrder) {
  const CookieJar jar = jar_with({"sid=S1"});
  struct Case {
    const char* name;
    HttpHeaders actual;
    HttpHeaders expected;
  };
  const Case cases[] = {
      {"start page",
       start_page_headers(),
       {{"Accept",
         "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
         "image/apng,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"Sec-CH-UA", kSecChUa},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", "\"Linux\""},
        {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Site", "none"},
        {"Sec-Fetch-User", "?1"},
        {"Upgrade-Insecure-Requests", "1"}}},
      {"login",
       login_headers(kBase, jar),
       {{"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"Sec-CH-UA", kSecChUa},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", "\"Linux\""},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", kBase},
        {"Referer", kBase + "/"},
        {"Cookie", "sid=S1"}}},
      {"account switch",
       account_switch_headers(kBase, "CSRF1", jar),
       {{"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"X-CSRF-Token", "CSRF1"},
        {"Sec-CH-UA", kSecChUa},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", "\"Linux\""},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", kBase},
        {"Referer", kBase + "/"},
        {"Cookie", "sid=S1"}}},
      {"auth_headers",
       auth_headers(kBase, "CSRF1", "TRACK-9", jar),
       {{"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"X-CSRF-Token", "CSRF1"},
        {"X-Atmosphere-tracking-id", "TRACK-9"},
        {"Sec-CH-UA", kSecChUa},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", "\"Linux\""},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", kBase},
        {"Referer", kBase + "/"},
        {"Cookie", "sid=S1"}}},
      {"route setting",
       route_setting_headers("CSRF1", jar),
       {{"Content-Type", "application/json; charset=UTF-8"},
        {"X-CSRF-Token", "CSRF1"},
        {"Cookie", "sid=S1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  EXPECT_EQ(cases[3].actual.size(), 16u);
}

TEST(HeaderSets, AnEmptyJarAndEmptyTokensAreStillSent) {
  const HttpHeaders headers = auth_headers(kBase, "", "", CookieJar{});
  ASSERT_EQ(headers.size(), 16u);
  EXPECT_EQ(headers[5], (std::pair<std::string, std::string>{"X-CSRF-Token", ""}));
  EXPECT_EQ(headers[6], (std::pair<std::string, std::string>{"X-Atmosphere-tracking-id", ""}));
  EXPECT_EQ(headers.back(), (std::pair<std::string, std::string>{"Cookie", ""}));
}

TEST(HeaderSets, AuthHeadersReadTheJarAtTheMomentOfTheCall) {
  CookieJar jar = jar_with({"sid=before"});
  const HttpHeaders earlier = auth_headers(kBase, "t", "k", jar);
  jar.merge_set_cookie("sid=after; Path=/");
  EXPECT_EQ(earlier.back().second, "sid=before");
  EXPECT_EQ(auth_headers(kBase, "t", "k", jar).back().second, "sid=after");
}

// What the platform receives: the request line, Host, the user agent, then the set exactly.
TEST(HeaderSets, OnTheWireEachSetFollowsHostAndUserAgentUnchanged) {
  vellix_test::LoopbackServer server([](const vellix_test::RecordedRequest&) {
    return vellix_test::http_answer(200, "OK", {}, "{}");
  });
  const std::string base = server.origin();
  auto client = platform::HttpClient::create(session_client_options());
  ASSERT_TRUE(client.has_value());
  const CookieJar jar = jar_with({"sid=S1"});
  const CookieJar empty;

  struct Case {
    platform::HttpMethod method;
    std::string path;
    HttpHeaders headers;
    std::optional<std::string> body;
    std::string expected_tail;  // everything after the User-Agent line
  };
  const std::string ua = "User-Agent: " + std::string(kUserAgent) + "\r\n";
  const std::string browser_hints =
      "Sec-CH-UA: \"Not(A:Brand\";v=\"99\", \"Google Chrome\";v=\"133\", \"Chromium\";v=\"133\"\r\n"
      "Sec-CH-UA-Mobile: ?0\r\n"
      "Sec-CH-UA-Platform: \"Linux\"\r\n";
  const std::string json_head =
      "Content-Type: application/json; charset=UTF-8\r\n"
      "Accept: */*\r\n"
      "Accept-Language: en-US,en;q=0.9\r\n"
      "Accept-Encoding: gzip, deflate, br, zstd\r\n"
      "X-Requested-With: XMLHttpRequest\r\n";
  const std::string json_tail = "Sec-Fetch-Dest: empty\r\n"
                                "Sec-Fetch-Mode: cors\r\n"
                                "Sec-Fetch-Site: same-origin\r\n"
                                "Origin: " + base + "\r\n"
                                "Referer: " + base + "/\r\n";
  const std::string login_body = R"({"password":"p","username":"u"})";
  const Case cases[] = {
      {platform::HttpMethod::Get, "", start_page_headers(), std::nullopt,
       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
       "image/apng,*/*;q=0.8\r\n"
       "Accept-Language: en-US,en;q=0.9\r\n"
       "Accept-Encoding: gzip, deflate, br, zstd\r\n" +
           browser_hints +
           "Sec-Fetch-Dest: document\r\n"
           "Sec-Fetch-Mode: navigate\r\n"
           "Sec-Fetch-Site: none\r\n"
           "Sec-Fetch-User: ?1\r\n"
           "Upgrade-Insecure-Requests: 1\r\n"
           "\r\n"},
      {platform::HttpMethod::Post, "/api/auth/login", login_headers(base, empty), login_body,
       json_head + browser_hints + json_tail + "Cookie:\r\nContent-Length: " +
           std::to_string(login_body.size()) + "\r\n\r\n" + login_body},
      {platform::HttpMethod::Post, "/api/orders/single", auth_headers(base, "C1", "T1", jar), "{}",
       json_head + "X-CSRF-Token: C1\r\nX-Atmosphere-tracking-id: T1\r\n" + browser_hints +
           json_tail + "Cookie: sid=S1\r\nContent-Length: 2\r\n\r\n{}"},
      {platform::HttpMethod::Put, "/api/userSettings", route_setting_headers("C1", jar), "{}",
       "Content-Type: application/json; charset=UTF-8\r\nX-CSRF-Token: C1\r\nCookie: sid=S1\r\n"
       "Content-Length: 2\r\n\r\n{}"},
  };
  for (const auto& c : cases) {
    const auto out = client->send({c.method, base + c.path, c.headers, c.body});
    ASSERT_TRUE(out.ok()) << out.description();
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string path = c.path.empty() ? "/" : c.path;
    EXPECT_EQ(requests[i].raw(), std::string(methods[static_cast<int>(c.method)]) + " " + path +
                                     " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(server.port()) + "\r\n" + ua +
                                     c.expected_tail)
        << "case " << i;
  }
}

}  // namespace
}  // namespace vellix_core::dxtrade::auth
