// JSON-lines log of received requests.
#include "sim/dxtrade/src/request_log.hpp"

#include <chrono>

#include <boost/json/array.hpp>

#include "sim/dxtrade/src/json_text.hpp"

namespace dxtrade_sim {
namespace json = boost::json;
namespace {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// JSON strings must be UTF-8; anything else goes in as base64 under a "...Base64" name.
void put_bytes(json::object& o, std::string_view name, std::string_view bytes) {
  if (is_valid_utf8(bytes)) o[name] = bytes;
  else o[std::string(name) + "Base64"] = base64(bytes);
}

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Expected<RequestLog> RequestLog::open(const std::string& path) {
  RequestLog log;
  log.out_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!log.out_) return Failure{"cannot open the log file " + path};
  return log;
}

std::string RequestLog::request_line(const ReceivedRequest& r, std::int64_t time_ms) {
  json::array headers;
  for (const auto& [name, value] : r.headers) {
    json::array pair;
    pair.emplace_back(is_valid_utf8(name) ? name : base64(name));
    pair.emplace_back(is_valid_utf8(value) ? value : base64(value));
    headers.emplace_back(std::move(pair));
  }
  json::object o{{"kind", "request"},   {"time", time_ms},     {"connection", r.connection},
                 {"tls", r.tls},         {"remote", r.remote},  {"method", r.method},
                 {"target", r.target},   {"version", r.version}, {"headers", std::move(headers)},
                 {"receivedUs", r.received_us}};
  put_bytes(o, "rawHeader", r.raw_header);
  put_bytes(o, "body", r.body);
  return to_json_text(o);
}

void RequestLog::request(const ReceivedRequest& r) {
  if (out_.is_open()) write(request_line(r, now_ms()));
}

void RequestLog::event(std::string_view kind, std::uint64_t connection, json::object details) {
  if (!out_.is_open()) return;
  json::object o{{"kind", kind}, {"time", now_ms()}, {"connection", connection}};
  for (auto& d : details) o[d.key()] = d.value();
  write(to_json_text(o));
}

void RequestLog::write(const std::string& line) {
  out_ << line << '\n';
  out_.flush();  // a test may read the log while the simulator runs
}

}  // namespace dxtrade_sim
