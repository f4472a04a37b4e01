// HttpCall and HttpAnswer: one REST request and its answer, free of any network library, so
// the platform's behaviour can be written and tested without sockets.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "sim/dxtrade/src/scenario.hpp"

namespace dxtrade_sim {

struct HttpCall {
  std::string method;
  std::string target;  // as received: path and query
  std::string path;    // target up to the "?", not decoded
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  HeaderList headers;  // in received order, names as spelt
  std::string body;
  bool tls = false;  // arrived over TLS

  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // First query parameter of that name.
  std::optional<std::string> query_param(std::string_view name) const;
  // A cookie of the request's Cookie headers (the last one sent wins, as in a jar).
  std::optional<std::string> cookie(std::string_view name) const;
};

HttpCall make_call(std::string method, std::string target, HeaderList headers, std::string body);

// The header fields of a raw request head (request line, header lines, blank line) in the
// order received, names as spelt, values without surrounding white space. Parsers keep fields
// of the same name together, which would hide the client's real order.
HeaderList parse_header_block(std::string_view raw);

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  HeaderList headers;
  std::vector<std::string> set_cookies;
};

HttpAnswer json_answer(int status, const boost::json::value& body);
HttpAnswer error_answer(int status, std::string_view code, std::string_view description);

// A push frame the platform wants delivered to the push connections of one session
// (every connection when `session` is empty), after `delay`.
struct PushOut {
  std::string session;
  std::string frame;
  std::chrono::milliseconds delay{0};
};

struct Handled {
  HttpAnswer answer;
  std::vector<PushOut> pushes;
};

}  // namespace dxtrade_sim
