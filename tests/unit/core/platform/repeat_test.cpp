// A reused connection that closes without an answer: libcurl would send the request again on
// a new one. A POST (an order, a login) may already have been acted on, so it must reach the
// server once and fail; a GET may be repeated.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/http.hpp"
#include "support/loopback_server.hpp"

namespace vellix_core::platform {
namespace {

using vellix_test::http_answer;
using vellix_test::LoopbackServer;
using vellix_test::RecordedRequest;

HttpClient make_client() {
  auto client = HttpClient::create({});
  EXPECT_TRUE(client.has_value());
  return std::move(client).value();
}

TEST(HttpRepeat, PostOnAReusedConnectionThatDiesIsNotSentTwice) {
  // The start page keeps the connection open; the server hangs up on every POST unanswered.
  LoopbackServer server([](const RecordedRequest& r) {
    return r.method() == "POST" ? std::string() : http_answer(200, "OK", {}, "page");
  });
  HttpClient client = make_client();
  ASSERT_TRUE(client.send({HttpMethod::Get, server.url("/"), {}, std::nullopt}).ok());

  for (const std::optional<std::string>& body : {std::optional<std::string>(R"({"quantity":100})"),
                                                 std::optional<std::string>()}) {
    const int before = static_cast<int>(server.requests().size());
    // Reuse the pooled connection first, so that the POST goes out on a kept one.
    ASSERT_TRUE(client.send({HttpMethod::Get, server.url("/"), {}, std::nullopt}).ok());
    const auto out = client.send({HttpMethod::Post, server.url("/api/orders/single"), {}, body});
    EXPECT_FALSE(out.answered());
    EXPECT_EQ(out.description(),
              "Connection closed without an answer; the request was not sent again, as the "
              "server may have received it");
    int posts = 0;
    const auto seen = server.requests();
    for (std::size_t i = static_cast<std::size_t>(before); i < seen.size(); ++i) {
      posts += seen[i].method() == "POST" ? 1 : 0;
    }
    EXPECT_EQ(posts, 1) << (body ? "with a body" : "without a body");
  }
}

TEST(HttpRepeat, GetOnAReusedConnectionThatDiesIsRepeatedOnce) {
  std::atomic<int> flaky{0};
  LoopbackServer server([&](const RecordedRequest& r) {
    if (r.target() == "/flaky" && flaky++ == 0) return std::string();
    return http_answer(200, "OK", {}, "fine");
  });
  HttpClient client = make_client();
  ASSERT_TRUE(client.send({HttpMethod::Get, server.url("/"), {}, std::nullopt}).ok());
  const auto out = client.send({HttpMethod::Get, server.url("/flaky"), {}, std::nullopt});
  ASSERT_TRUE(out.ok()) << out.description();
  EXPECT_EQ(out.response().body, "fine");
  EXPECT_EQ(flaky.load(), 2);
}

}  // namespace
}  // namespace vellix_core::platform
