// The libcurl client against a raw loopback server: the bytes on the wire, decoding,
// redirects, cookies, failures and sharing between threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.hpp"
#include "unit/core/platform/compression.hpp"
#include "support/loopback_server.hpp"

namespace vellix_core::platform {
namespace {

using vellix_test::http_answer;
using vellix_test::LoopbackServer;
using vellix_test::RecordedRequest;

HttpClient make_client(std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024) {
  HttpClientOptions options;
  options.user_agent = "TestAgent/1.0 (like nothing)";
  options.max_body_bytes = max_body_bytes;
  auto client = HttpClient::create(options);
  EXPECT_TRUE(client.has_value());
  return std::move(client).value();
}

std::string ok_answer(const RecordedRequest&) { return http_answer(200, "OK", {}, "fine"); }

TEST(HttpWire, HeadersGoOutExactlyInTheGivenOrderAfterHostAndUserAgent) {
  LoopbackServer server(ok_answer);
  HttpClient client = make_client();
  const HttpHeaders headers = {
      {"X-First", "1"},
      {"Accept", "text/html,*/*;q=0.8"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"Sec-CH-UA", R"("Not(A:Brand";v="99", "Chromium";v="133")"},  // ends with a quote
      {"X-CSRF-Token", ""},
      {"Cookie", ""},
      {"X-Last", "z"},
  };
  const auto out = client.send({HttpMethod::Get, server.url("/path?x=1"), headers, std::nullopt});
  ASSERT_TRUE(out.ok()) << out.description();
  EXPECT_EQ(out.response().body, "fine");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw(),
            "GET /path?x=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
            "User-Agent: TestAgent/1.0 (like nothing)\r\n"
            "X-First: 1\r\n"
            "Accept: text/html,*/*;q=0.8\r\n"
            "Accept-Encoding: gzip, deflate, br, zstd\r\n"
            "Sec-CH-UA: \"Not(A:Brand\";v=\"99\", \"Chromium\";v=\"133\"\r\n"
            "X-CSRF-Token:\r\n"
            "Cookie:\r\n"
            "X-Last: z\r\n"
            "\r\n");
}

TEST(HttpWire, EachMethodSendsItsBodyWithNothingButContentLengthAdded) {
  struct Case {
    HttpMethod method;
    std::optional<std::string> body;
    std::string expected;  // after the Host and User-Agent lines
  };
  const std::vector<Case> cases = {
      {HttpMethod::Get, std::nullopt, "X-A: a\r\n\r\n"},
      {HttpMethod::Post, R"({"a":1})", "X-A: a\r\nContent-Length: 7\r\n\r\n{\"a\":1}"},
      {HttpMethod::Post, std::nullopt, "X-A: a\r\nContent-Length: 0\r\n\r\n"},
      {HttpMethod::Put, "text body", "X-A: a\r\nContent-Length: 9\r\n\r\ntext body"},
      {HttpMethod::Put, std::nullopt, "X-A: a\r\nContent-Length: 0\r\n\r\n"},
      {HttpMethod::Delete, std::nullopt, "X-A: a\r\n\r\n"},
      {HttpMethod::Delete, "{}", "X-A: a\r\nContent-Length: 2\r\n\r\n{}"},
  };
  const char* names[] = {"GET", "POST", "PUT", "DELETE"};
  LoopbackServer server(ok_answer);
  HttpClient client = make_client();
  for (const auto& c : cases) {
    ASSERT_TRUE(client.send({c.method, server.url("/m"), {{"X-A", "a"}}, c.body}).ok());
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), cases.size());
  const std::string fixed = " /m HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                            "\r\nUser-Agent: TestAgent/1.0 (like nothing)\r\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(requests[i].raw(),
              names[static_cast<int>(cases[i].method)] + fixed + cases[i].expected)
        << "case " << i;
  }
}

TEST(HttpWire, ALargeBodyGoesOutWholeWithoutExpectContinue) {
  LoopbackServer server(ok_answer);
  HttpClient client = make_client();
  const std::string body(3 * 1024 * 1024 + 7, 'x');
  ASSERT_TRUE(client.send({HttpMethod::Post, server.url("/big"), {}, body}).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("Expect"));
  EXPECT_EQ(requests[0].body, body);
}

TEST(HttpResponse, EveryValueOfAHeaderAndEverySetCookieIsKept) {
  LoopbackServer server([](const RecordedRequest&) {
    return http_answer(201, "Created",
                       {"Set-Cookie: a=1; Path=/", "X-Multi: one", "set-cookie: b=2",
                        "x-multi: two", "Set-Cookie: a=3; HttpOnly"},
                       "made");
  });
  HttpClient client = make_client();
  const auto out = client.send({HttpMethod::Get, server.url("/"), {}, std::nullopt});
  ASSERT_TRUE(out.ok());
  const HttpResponse& r = out.response();
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.reason, "Created");
  EXPECT_EQ(r.body, "made");
  EXPECT_EQ(r.header_values("X-MULTI"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(r.set_cookies, (std::vector<std::string>{"a=1; Path=/", "b=2", "a=3; HttpOnly"}));
}

TEST(HttpResponse, EveryAdvertisedEncodingIsDecoded) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "{\"orderId\":" + std::to_string(i) + ",\"side\":\"BUY\"}\n";
  LoopbackServer server([&](const RecordedRequest& request) {
    const std::string encoding = request.target().substr(1);
    return http_answer(200, "OK", {"Content-Encoding: " + encoding},
                       vellix_test::encode_body(encoding, text));
  });
  HttpClient client = make_client();
  const HttpHeaders advertising = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};
  for (const std::string encoding : {"gzip", "deflate", "br", "zstd", "identity"}) {
    const auto out = client.send({HttpMethod::Get, server.url("/" + encoding), advertising, std::nullopt});
    ASSERT_TRUE(out.ok()) << encoding << ": " << out.description();
    EXPECT_EQ(out.response().body, text) << encoding;
  }
  // A server that compresses without being asked is still understood, and nothing is
  // advertised on the wire.
  const auto unasked = client.send({HttpMethod::Get, server.url("/gzip"), {}, std::nullopt});
  ASSERT_TRUE(unasked.ok()) << unasked.description();
  EXPECT_EQ(unasked.response().body, text);
  EXPECT_FALSE(server.requests().back().has_header("Accept-Encoding"));
}

TEST(HttpResponse, AnErrorStatusBodyIsDecodedToo) {
  LoopbackServer server([](const RecordedRequest&) {
    return http_answer(500, "Internal Server Error", {"Content-Encoding: gzip"},
                       vellix_test::encode_body("gzip", "{\"error\":\"down\"}"));
  });
  HttpClient client = make_client();
  const auto out = client.send(
      {HttpMethod::Get, server.url("/x"), {{"Accept-Encoding", "gzip"}}, std::nullopt});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().display(), "HTTP error: HTTP 500 from " + server.url("/x") + ": {\"error\":\"down\"}");
}

TEST(HttpRedirect, CookiesOfEveryHopAreCollectedAndTheFinalAnswerReturned) {
  LoopbackServer server([](const RecordedRequest& request) {
    const std::string path = request.target();
    if (path == "/r1") return http_answer(302, "Found", {"Location: /r2", "Set-Cookie: a=1"}, "");
    if (path == "/r2") {
      return http_answer(301, "Moved Permanently", {"Location: ./final", "Set-Cookie: b=2"}, "moved");
    }
    return http_answer(200, "OK", {"Set-Cookie: c=3"}, "done");
  });
  HttpClient client = make_client();
  const auto out =
      client.send({HttpMethod::Get, server.url("/r1"), {{"Cookie", "s=1"}}, std::nullopt});
  ASSERT_TRUE(out.ok()) << out.description();
  EXPECT_EQ(out.response().body, "done");
  EXPECT_EQ(out.response().url, server.url("/final"));
  EXPECT_EQ(out.response().set_cookies, (std::vector<std::string>{"a=1", "b=2", "c=3"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target(), "/final");
  // Same origin: the caller's Cookie header goes along; the hops' cookies do not.
  EXPECT_NE(requests[2].head.find("\r\nCookie: s=1\r\n"), std::string::npos);
}

TEST(HttpRedirect, MethodAndBodyFollowTheStatus) {
  struct Case {
    int status;
    HttpMethod method;
    std::string expected_method;
    bool keeps_body;
  };
  const std::vector<Case> cases = {
      {303, HttpMethod::Post, "GET", false}, {303, HttpMethod::Put, "GET", false},
      {302, HttpMethod::Post, "GET", false}, {301, HttpMethod::Post, "GET", false},
      {302, HttpMethod::Put, "PUT", true},   {307, HttpMethod::Post, "POST", true},
      {308, HttpMethod::Put, "PUT", true},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const RecordedRequest& request) {
      if (request.target() == "/from") {
        return http_answer(c.status, "Redirect", {"Location: /to"}, "");
      }
      return http_answer(200, "OK", {}, "");
    });
    HttpClient client = make_client();
    const HttpHeaders headers = {{"Content-Type", "application/json"}, {"X-A", "a"}};
    ASSERT_TRUE(client.send({c.method, server.url("/from"), headers, std::string("{\"k\":1}")}).ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& second = requests[1];
    EXPECT_EQ(second.method(), c.expected_method) << c.status;
    EXPECT_EQ(second.body, c.keeps_body ? "{\"k\":1}" : "") << c.status;
    EXPECT_EQ(second.has_header("Content-Type"), c.keeps_body) << c.status;
    EXPECT_EQ(second.has_header("Content-Length"), c.keeps_body) << c.status;
    EXPECT_TRUE(second.has_header("X-A"));
  }
}

TEST(HttpRedirect, FiveAreFollowedAndTheSixthFails) {
  LoopbackServer server([](const RecordedRequest& request) {
    const int n = std::stoi(request.target().substr(1));
    if (n == 0) return http_answer(200, "OK", {}, "landed");
    return http_answer(302, "Found", {"Location: /" + std::to_string(n - 1)}, "");
  });
  HttpClient client = make_client();
  const auto five = client.send({HttpMethod::Get, server.url("/5"), {}, std::nullopt});
  ASSERT_TRUE(five.ok()) << five.description();
  EXPECT_EQ(five.response().body, "landed");

  const auto six = client.send({HttpMethod::Get, server.url("/6"), {}, std::nullopt});
  EXPECT_FALSE(six.answered());
  EXPECT_EQ(six.description(), "Maximum (5) redirects followed");
  EXPECT_EQ(six.error().display(), "HTTP error: Maximum (5) redirects followed");
}

TEST(HttpRedirect, AnotherOriginDoesNotGetTheCookieHeader) {
  LoopbackServer other(ok_answer);
  LoopbackServer first([&](const RecordedRequest&) {
    return http_answer(302, "Found", {"Location: " + other.url("/landing")}, "");
  });
  HttpClient client = make_client();
  const HttpHeaders headers = {{"X-A", "a"}, {"Cookie", "session=SECRET"}};
  ASSERT_TRUE(client.send({HttpMethod::Get, first.url("/go"), headers, std::nullopt}).ok());
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_TRUE(other.requests()[0].has_header("X-A"));
  EXPECT_FALSE(other.requests()[0].has_header("Cookie"));
}

TEST(HttpFailure, AnErrorStatusIsAFailureThatStillCarriesTheAnswer) {
  LoopbackServer server([](const RecordedRequest&) {
    return http_answer(404, "Not Found", {"Set-Cookie: seen=1"}, "not here");
  });
  HttpClient client = make_client();
  const auto out = client.send({HttpMethod::Get, server.url("/missing"), {}, std::nullopt});
  EXPECT_FALSE(out.ok());
  ASSERT_TRUE(out.answered());
  EXPECT_EQ(out.response().set_cookies, std::vector<std::string>{"seen=1"});
  EXPECT_EQ(out.error().kind(), ErrorKind::Http);
  EXPECT_EQ(out.error().display(), "HTTP error: HTTP 404 from " + server.url("/missing") + ": not here");
  EXPECT_EQ(out.description(), "HTTP status 404 Not Found for URL " + server.url("/missing"));

  auto result = client.send({HttpMethod::Get, server.url("/missing"), {}, std::nullopt}).into_result();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "HTTP 404 from " + server.url("/missing") + ": not here");
}

TEST(HttpFailure, NoAnswerGivesCurlsOwnDescription) {
  HttpClient client = make_client();
  const auto port = vellix_test::unused_loopback_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/auth/login";
  const auto out = client.send({HttpMethod::Post, url, {{"Cookie", "sid=SECRET"}},
                                std::string(R"({"password":"hunter2","username":"u"})")});
  ASSERT_FALSE(out.answered());
  const std::string text = out.description();
  EXPECT_NE(text.find("Failed to connect to 127.0.0.1 port " + std::to_string(port)), std::string::npos)
      << text;
  EXPECT_NE(text.find("Couldn't connect to server"), std::string::npos) << text;
  EXPECT_EQ(out.error().display(), "HTTP error: " + text);
  EXPECT_EQ(out.error().cause(), vellix_core::Error::Cause::unreachable);
}

TEST(HttpFailure, TextsNeverCarryTheBodyOrCookies) {
  // The server reads the login and hangs up without a word.
  LoopbackServer server([](const RecordedRequest&) { return std::string(); });
  HttpClient client = make_client();
  const std::string url = "http://user:pa55word@127.0.0.1:" + std::to_string(server.port()) + "/login";
  const auto out = client.send({HttpMethod::Post, url, {{"Cookie", "sid=SECRET"}},
                                std::string(R"({"password":"hunter2","username":"u"})")});
  ASSERT_FALSE(out.answered());
  EXPECT_EQ(out.description(), "Empty reply from server");
  for (const std::string& text : {out.description(), out.error().display(), out.url()}) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(text.find("pa55word"), std::string::npos) << text;
  }
}

TEST(HttpFailure, AHeaderValueWithALineBreakIsRefusedBeforeSending) {
  LoopbackServer server(ok_answer);
  HttpClient client = make_client();
  const auto out = client.send({HttpMethod::Get, server.url("/"),
                                {{"X-CSRF-Token", "tok\r\nX-Injected: 1"}}, std::nullopt});
  ASSERT_FALSE(out.answered());
  EXPECT_EQ(out.description(), "Invalid value for request header X-CSRF-Token: line break or NUL");
  const auto bad_name = client.send({HttpMethod::Get, server.url("/"), {{"Bad Name", "v"}}, std::nullopt});
  EXPECT_FALSE(bad_name.answered());
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpFailure, AnOversizedBodyIsRefused) {
  LoopbackServer server([](const RecordedRequest&) {
    return http_answer(200, "OK", {"Content-Encoding: gzip"},
                       vellix_test::encode_body("gzip", std::string(4096, 'a')));
  });
  HttpClient client = make_client(1024);
  const auto out = client.send({HttpMethod::Get, server.url("/"), {{"Accept-Encoding", "gzip"}}, std::nullopt});
  ASSERT_FALSE(out.answered());
  EXPECT_EQ(out.description(), "response body larger than 1024 bytes");
}

TEST(HttpUrl, UserInfoIsRemovedFromTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://u:p@host.example/a@b?c=@", "https://host.example/a@b?c=@"},
      {"https://u@host.example", "https://host.example"},
      {"https://host.example/x@y", "https://host.example/x@y"},
      {"http://a:b@c@127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"not a url", "not a url"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_url_userinfo(in), out) << in;
}

class ProxyEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) ::setenv(name, "http://127.0.0.1:9", 1);
  }
  void TearDown() override {
    for (const char* name : kNames) ::unsetenv(name);
  }
  static constexpr const char* kNames[] = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                           "all_proxy"};
};

TEST_F(ProxyEnvironment, ProxyVariablesAreIgnored) {
  LoopbackServer server(ok_answer);
  HttpClient client = make_client();
  const auto out = client.send({HttpMethod::Get, server.url("/direct"), {}, std::nullopt});
  ASSERT_TRUE(out.ok()) << out.description();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target(), "/direct");
}

TEST(HttpSharing, ManyThreadsShareOneClientAndItsConnections) {
  LoopbackServer server([](const RecordedRequest& request) {
    return http_answer(200, "OK", {}, "echo " + request.target());
  });
  const HttpClient client = make_client();
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        const auto out = client.send({HttpMethod::Get, server.url(path), {}, std::nullopt});
        if (out.ok() && out.response().body == "echo " + path) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kEach));
  // Connections are reused across requests and threads rather than opened per request.
  EXPECT_LE(server.connections(), 2 * kThreads);
}

}  // namespace
}  // namespace vellix_core::platform
