// The request log line: what tests read to check the wire.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "sim/dxtrade/src/request_log.hpp"

namespace dxtrade_sim {
namespace {

TEST(RequestLog, KeepsHeaderOrderAndSpellingAndTheRawBlock) {
  ReceivedRequest r;
  r.connection = 3;
  r.tls = true;
  r.remote = "127.0.0.1:50000";
  r.method = "POST";
  r.target = "/api/auth/login";
  r.version = "HTTP/1.1";
  r.headers = {{"Host", "127.0.0.1:8443"}, {"content-type", "application/json; charset=UTF-8"}, {"Cookie", ""},
               {"X-Dup", "1"}, {"X-Dup", "2"}};
  r.raw_header = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1:8443\r\n\r\n";
  r.body = R"({"password":"p","username":"u"})";
  r.received_us = 1700000000123456;
  auto line = boost::json::parse(RequestLog::request_line(r, 42));
  EXPECT_EQ(line.at("kind"), "request");
  EXPECT_EQ(line.at("time"), 42);
  EXPECT_EQ(line.at("receivedUs"), 1700000000123456);
  EXPECT_EQ(line.at("connection"), 3);
  EXPECT_EQ(line.at("tls"), true);
  EXPECT_EQ(line.at("headers"),
            boost::json::parse(R"([["Host","127.0.0.1:8443"],["content-type","application/json; charset=UTF-8"],
                                   ["Cookie",""],["X-Dup","1"],["X-Dup","2"]])"));
  EXPECT_EQ(line.at("rawHeader").as_string(), r.raw_header);
  EXPECT_EQ(line.at("body").as_string(), r.body);
}

TEST(RequestLog, BytesThatAreNotUtf8GoInAsBase64) {
  ReceivedRequest r;
  r.body = std::string("\x1f\x8b\x08\x00", 4);
  auto line = boost::json::parse(RequestLog::request_line(r, 0)).as_object();
  EXPECT_FALSE(line.contains("body"));
  EXPECT_EQ(line.at("bodyBase64"), "H4sIAA==");
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("foob"), "Zm9vYg==");
  EXPECT_EQ(base64(std::string("\xff\xfe\xfd", 3)), "//79");
}

}  // namespace
}  // namespace dxtrade_sim
