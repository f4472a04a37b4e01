// Atmosphere framing of the push channel with TrackMessageSize on: every message goes out as
// "<length>|<message>", the length counting UTF-16 code units as the browser's JavaScript
// client measures strings, and the connection opens with the tracking id message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace dxtrade_sim {

// Length of `utf8` in UTF-16 code units: 2 for code points above U+FFFF, 1 for the others.
// A byte that does not start a well-formed sequence counts as one unit (the decoder's U+FFFD).
std::size_t utf16_length(std::string_view utf8);

// "<length>|<message>".
std::string frame_message(std::string_view message);

// The first frame of a connection: the tracking id, the heartbeat interval in seconds and the
// heartbeat padding, as one length-prefixed message ("41|<id>|60|X").
std::string tracking_frame(std::string_view tracking_id, int heartbeat_seconds,
                           std::string_view padding);

// One push envelope as compact JSON: {"type":..,"accountId":..,"body":..}.
std::string envelope_text(std::string_view type, const boost::json::value& account_id,
                          const boost::json::value& body);

// A length-prefixed envelope, ready to send as one text frame.
std::string envelope_frame(std::string_view type, const boost::json::value& account_id,
                           const boost::json::value& body);

}  // namespace dxtrade_sim
