// The answer layer on its own: the header lines and body pieces curl hands over, as
// HttpResponse fields, including the lines a loopback server would have to go out of its way
// to send (interim answers, folded fields, junk lines).
#include "platform/http_answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellix_core::platform {
namespace {

TEST(HttpAnswer, HeaderLinesBecomeTheLastAnswersReasonFieldsAndCookies) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string reason;
    HttpHeaders headers;
    std::vector<std::string> set_cookies;
  };
  const std::vector<Case> cases = {
      {"status line and fields, trimmed",
       {"HTTP/1.1 404 Not Found\r\n", "Content-Type :  text/plain \r\n", "X-Empty:\r\n", "\r\n"},
       "Not Found",
       {{"Content-Type", "text/plain"}, {"X-Empty", ""}},
       {}},
      {"an interim answer's fields and cookies are dropped",
       {"HTTP/1.1 100 Continue\r\n", "Set-Cookie: early=1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Set-Cookie: a=1\r\n", "\r\n"},
       "OK",
       {{"Set-Cookie", "a=1"}},
       {"a=1"}},
      {"a folded line continues the field, a folded Set-Cookie its cookie too",
       {"HTTP/1.1 200 OK\r\n", "Set-Cookie: a=1;\r\n", "\t Path=/\r\n", "X-Long: one\r\n", " two\r\n"},
       "OK",
       {{"Set-Cookie", "a=1; Path=/"}, {"X-Long", "one two"}},
       {"a=1; Path=/"}},
      {"a fold after an empty value starts the value",
       {"HTTP/1.1 200 OK\r\n", "X-Empty:\r\n", "  later\r\n", "Set-Cookie:\r\n", "\tc=3\r\n"},
       "OK",
       {{"X-Empty", "later"}, {"Set-Cookie", "c=3"}},
       {"c=3"}},
      {"no reason, a fold before any field, a line without a colon",
       {"HTTP/2 200\r\n", " orphan\r\n", "not a field\r\n", "set-cookie: b=2\r\n"},
       "",
       {{"set-cookie", "b=2"}},
       {"b=2"}},
  };
  for (const auto& c : cases) {
    AnswerCollector answer(1024);
    for (const auto& line : c.lines) answer.header_line(line);
    EXPECT_EQ(answer.response().reason, c.reason) << c.name;
    EXPECT_EQ(answer.response().headers, c.headers) << c.name;
    EXPECT_EQ(answer.response().set_cookies, c.set_cookies) << c.name;
  }
}

TEST(HttpAnswer, TheBodyMayReachItsLimitButNotPassIt) {
  AnswerCollector answer(8);
  EXPECT_TRUE(answer.body_bytes("12345"));
  EXPECT_TRUE(answer.body_bytes("678"));
  EXPECT_FALSE(answer.body_too_large());
  EXPECT_FALSE(answer.body_bytes("9"));
  EXPECT_TRUE(answer.body_too_large());
  EXPECT_EQ(answer.response().body, "12345678");

  AnswerCollector small(4);
  EXPECT_FALSE(small.body_bytes("12345"));
  EXPECT_EQ(small.response().body, "");
}

}  // namespace
}  // namespace vellix_core::platform
