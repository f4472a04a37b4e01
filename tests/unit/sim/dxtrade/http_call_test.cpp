// Reading a request as the platform sees it: header block, query and cookies.
#include <gtest/gtest.h>

#include "sim/dxtrade/src/http_call.hpp"

namespace dxtrade_sim {
namespace {

TEST(HeaderBlock, KeepsReceivedOrderSpellingAndDuplicates) {
  const std::string raw =
      "POST /api/x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nx-lower:  1 \r\nX-Upper:2\r\nx-lower: 3\r\n"
      "X-Folded: a\r\n\tb\r\nCookie: \r\n\r\n";
  EXPECT_EQ(parse_header_block(raw), (HeaderList{{"Host", "127.0.0.1:1"},
                                                 {"x-lower", "1"},
                                                 {"X-Upper", "2"},
                                                 {"x-lower", "3"},
                                                 {"X-Folded", "a b"},
                                                 {"Cookie", ""}}));
  EXPECT_TRUE(parse_header_block("GET / HTTP/1.1\r\n\r\n").empty());
}

TEST(HttpCall, DecodesTheQueryAndFindsHeadersAndCookies) {
  HttpCall call = make_call("POST", "/api/accounts/switch?accountId=A%26B&empty=&flag",
                            {{"cookie", "JSESSIONID=old; DXT_LB = node-2"}, {"Cookie", "JSESSIONID=new"},
                             {"X-CSRF-Token", "t"}},
                            "");
  EXPECT_EQ(call.path, "/api/accounts/switch");
  EXPECT_EQ(call.query_param("accountId"), "A&B");
  EXPECT_EQ(call.query_param("empty"), "");
  EXPECT_EQ(call.query_param("flag"), "");
  EXPECT_EQ(call.query_param("missing"), std::nullopt);
  EXPECT_EQ(call.header("x-csrf-token"), "t");
  EXPECT_EQ(call.cookie("JSESSIONID"), "new");  // the last one sent wins
  EXPECT_EQ(call.cookie("DXT_LB"), "node-2");
  EXPECT_EQ(call.cookie("nope"), std::nullopt);
}

}  // namespace
}  // namespace dxtrade_sim
