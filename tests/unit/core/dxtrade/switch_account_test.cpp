// The account-switch request: its address, its headers on the wire, the cookies it brings
// back and how a refusal or silence is reported.
#include <gtest/gtest.h>

#include <string>

#include "dxtrade/auth.hpp"
#include "support/loopback_server.hpp"

namespace vellix_core::dxtrade::auth {
namespace {

using vellix_test::http_answer;
using vellix_test::LoopbackServer;
using vellix_test::RecordedRequest;

platform::HttpClient session_client() {
  auto client = platform::HttpClient::create(session_client_options());
  EXPECT_TRUE(client.has_value());
  return std::move(client).value();
}

TEST(PercentEncoding, OnlyUnreservedCharactersStayAsTheyAre) {
  const std::pair<std::string, std::string> cases[] = {
      {"ACC-1_x.y~z09", "ACC-1_x.y~z09"},
      {"a&b=c", "a%26b%3Dc"},
      {"two words", "two%20words"},
      {"+/?#%", "%2B%2F%3F%23%25"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [raw, encoded] : cases) EXPECT_EQ(percent_encode_query_value(raw), encoded) << raw;
  EXPECT_EQ(account_switch_url("https://h.example", "A&B"),
            "https://h.example/api/accounts/switch?accountId=A%26B");
}

TEST(SwitchAccount, PostsWithoutBodyAndMergesTheAnswersCookies) {
  LoopbackServer server([](const RecordedRequest&) {
    return http_answer(200, "OK", {"Set-Cookie: sid=new; Path=/", "Set-Cookie: acct=A%26B"}, "");
  });
  const std::string base = server.origin();
  const auto client = session_client();
  CookieJar jar;
  jar.merge_set_cookie("sid=old");

  ASSERT_TRUE(switch_account(client, base, "CSRF1", "A&B 1", jar).has_value());
  EXPECT_EQ(jar.value_of("sid"), "new");
  EXPECT_EQ(jar.value_of("acct"), "A%26B");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw(),
            "POST /api/accounts/switch?accountId=A%26B%201 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
            "User-Agent: " + std::string(kUserAgent) + "\r\n"
            "Content-Type: application/json; charset=UTF-8\r\n"
            "Accept: */*\r\n"
            "Accept-Language: en-US,en;q=0.9\r\n"
            "Accept-Encoding: gzip, deflate, br, zstd\r\n"
            "X-Requested-With: XMLHttpRequest\r\n"
            "X-CSRF-Token: CSRF1\r\n"
            "Sec-CH-UA: \"Not(A:Brand\";v=\"99\", \"Google Chrome\";v=\"133\", \"Chromium\";v=\"133\"\r\n"
            "Sec-CH-UA-Mobile: ?0\r\n"
            "Sec-CH-UA-Platform: \"Linux\"\r\n"
            "Sec-Fetch-Dest: empty\r\n"
            "Sec-Fetch-Mode: cors\r\n"
            "Sec-Fetch-Site: same-origin\r\n"
            "Origin: " + base + "\r\n"
            "Referer: " + base + "/\r\n"
            "Cookie: sid=old\r\n"
            "Content-Length: 0\r\n"
            "\r\n");

  // Requests built after the switch carry the cookie it brought.
  const auto later = auth_headers(base, "CSRF1", "T", jar);
  EXPECT_NE(later.back().second.find("sid=new"), std::string::npos);
  EXPECT_EQ(later.back().second.find("sid=old"), std::string::npos);
}

TEST(SwitchAccount, ARefusalIsReportedOnStandardErrorAndStillSucceeds) {
  LoopbackServer server([](const RecordedRequest&) {
    return http_answer(403, "Forbidden", {"Set-Cookie: sid=refused"}, "{\"error\":\"not yours\"}");
  });
  const auto client = session_client();
  CookieJar jar;

  ::testing::internal::CaptureStderr();
  const auto result = switch_account(client, server.origin(), "C", "ACC-7", jar);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(err, "[auth] switch_account got 403 for account ACC-7: {\"error\":\"not yours\"}\n");
  EXPECT_EQ(jar.value_of("sid"), "refused");
}

TEST(SwitchAccount, NoAnswerIsAnHttpErrorWithTheClientsDescription) {
  const auto client = session_client();
  const auto port = vellix_test::unused_loopback_port();
  CookieJar jar;
  jar.merge_set_cookie("sid=SECRET");

  const auto result =
      switch_account(client, "http://127.0.0.1:" + std::to_string(port), "C", "ACC", jar);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::Http);
  EXPECT_EQ(result.error().text().rfind("Failed to connect to 127.0.0.1 port " + std::to_string(port), 0), 0u)
      << result.error().text();
  EXPECT_EQ(result.error().text().find("SECRET"), std::string::npos);
  EXPECT_EQ(jar.value_of("sid"), "SECRET");
}

}  // namespace
}  // namespace vellix_core::dxtrade::auth
