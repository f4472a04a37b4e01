// RequestLog: what the simulator received, one JSON object per line, so tests can check the
// wire: every request with its method, target, headers in received order (names as spelt),
// the raw header block, the body and when it arrived; and the push connections' openings and
// closings.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "sim/common/expected.hpp"
#include "sim/dxtrade/src/scenario.hpp"

namespace dxtrade_sim {

using sim_common::Expected;
using sim_common::Failure;

struct ReceivedRequest {
  std::uint64_t connection = 0;
  bool tls = false;
  std::string remote;
  std::string method;
  std::string target;
  std::string version;  // "HTTP/1.1"
  HeaderList headers;
  std::string raw_header;  // request line and header lines exactly as received
  std::string body;
  // When the header block was complete (microseconds since the Unix epoch, CLOCK_REALTIME): on
  // loopback the request's first read, so a test can time the wire against its own clock.
  std::int64_t received_us = 0;
};

class RequestLog {
 public:
  RequestLog() = default;  // logs nothing
  // Opens (and empties) the log file.
  static Expected<RequestLog> open(const std::string& path);

  void request(const ReceivedRequest& r);
  // Any other happening: {"kind": kind, "time": .., "connection": .., ...details}.
  void event(std::string_view kind, std::uint64_t connection, boost::json::object details = {});

  // The JSON line of a request, without the line end.
  static std::string request_line(const ReceivedRequest& r, std::int64_t time_ms);

 private:
  void write(const std::string& line);
  std::ofstream out_;
};

std::string base64(std::string_view bytes);

}  // namespace dxtrade_sim
