// JSON lines of the wire log.
#include "sim/tws/src/wire_log.hpp"

#include <fmt/format.h>

#include "sim/tws/src/fields.hpp"

namespace tws_sim {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string message_line(int conn, std::string_view name, long long id, const std::vector<std::string>& fields,
                         std::optional<long long> received_us) {
  std::string line = fmt::format(R"({{"conn":{},"dir":"in","msg":{},"id":{},"fields":[)", conn, json_string(name), id);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line.push_back(',');
    line += json_string(fields[i]);
  }
  line += "]";
  if (received_us) line += fmt::format(R"(,"receivedUs":{})", *received_us);
  line += "}";
  return line;
}

std::string decoded_order_line(int conn, const PlaceOrderRequest& o) {
  const auto price = [](const std::optional<double>& v) { return v ? number_text(*v) : std::string("null"); };
  return fmt::format(
      R"({{"conn":{},"decoded":"PLACE_ORDER","order":{{"orderId":{},"conId":{},"symbol":{},"secType":{},)"
      R"("exchange":{},"currency":{},"action":{},"totalQuantity":{},"orderType":{},"lmtPrice":{},"auxPrice":{},)"
      R"("tif":{},"ocaGroup":{},"ocaType":{},"account":{},"transmit":{},"parentId":{},"outsideRth":{},)"
      R"("trailStopPrice":{},"trailingPercent":{},"lmtPriceOffset":{}}}}})",
      conn, o.order_id, o.con_id, json_string(o.symbol), json_string(o.sec_type), json_string(o.exchange),
      json_string(o.currency), json_string(o.action), price(o.quantity), json_string(o.order_type),
      price(o.limit_price), price(o.aux_price), json_string(o.tif), json_string(o.oca_group), o.oca_type,
      json_string(o.account), o.transmit, o.parent_id, o.outside_rth, price(o.trail_stop_price),
      price(o.trailing_percent), price(o.lmt_price_offset));
}

std::string handshake_line(int conn, std::string_view offered, int version) {
  return fmt::format(R"({{"conn":{},"dir":"in","msg":"HANDSHAKE","offered":{},"serverVersion":{}}})", conn,
                     json_string(offered), version);
}

std::string violation_line(int conn, std::string_view text) {
  return fmt::format(R"({{"conn":{},"violation":{}}})", conn, json_string(text));
}

std::string event_line(int conn, std::string_view event) {
  return fmt::format(R"({{"conn":{},"event":{}}})", conn, json_string(event));
}

std::string position_sent_line(int conn, const Position& position, long long sent_us) {
  return fmt::format(R"({{"conn":{},"dir":"out","msg":"POSITION_DATA","account":{},"symbol":{},"quantity":{},"sentUs":{}}})",
                     conn, json_string(position.account), json_string(position.contract.symbol), position.quantity,
                     sent_us);
}

WireLog::~WireLog() {
  if (file_) std::fclose(file_);
}

bool WireLog::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void WireLog::write(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace tws_sim
