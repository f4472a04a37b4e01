// The wire log: one JSON line per decoded client message, per handshake and per protocol
// violation, so tests can check every field a client sent.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/records.hpp"

namespace tws_sim {

// A JSON string literal; bytes outside printable ASCII are escaped so a line stays valid JSON
// whatever a client sent.
std::string json_string(std::string_view text);

// received_us: when the message's first byte arrived, in microseconds since the Unix epoch
// (CLOCK_REALTIME), so a test can set the wire against its own clock; absent: left out.
std::string message_line(int conn, std::string_view name, long long id, const std::vector<std::string>& fields,
                         std::optional<long long> received_us = std::nullopt);
std::string handshake_line(int conn, std::string_view offered, int version);
std::string violation_line(int conn, std::string_view text);
std::string event_line(int conn, std::string_view event);
// What the stand-in read from a PLACE_ORDER, by the field names of the layout (absent
// prices as null), so a test can hold a client's encoder to where it put each field.
std::string decoded_order_line(int conn, const PlaceOrderRequest& order);
// A pushed POSITION_DATA ("dir":"out"), with when it went out (`sentUs`, as received_us).
std::string position_sent_line(int conn, const Position& position, long long sent_us);

class WireLog {
 public:
  WireLog() = default;
  ~WireLog();
  WireLog(const WireLog&) = delete;
  WireLog& operator=(const WireLog&) = delete;

  // False when the file cannot be opened. Without a file, lines are dropped.
  bool open(const std::string& path);
  void write(const std::string& line);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace tws_sim
