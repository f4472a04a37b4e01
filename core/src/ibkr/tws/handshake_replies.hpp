// What TWS answers during the handshake, read from messages alone: the answer to the version
// offer, then the messages up to the first next valid order id. The socket side is
// handshake.cpp's; these say what each message means for the handshake.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"
#include "ibkr/tws/tws_error.hpp"

namespace vellix_core::ibkr::tws {

struct ServerHello {
  int version = 0;
  std::string connection_time;
};

// The answer to the version offer is the message of exactly two fields, the server's version
// and its time; nothing for any other message, which is passed over. A version that is not a
// number fails as malformed, one outside the offered range as unsupported_version.
std::optional<TwsResult<ServerHello>> take_version_answer(std::span<const std::string_view> fields);

// The messages after START_API, up to the first next valid order id.
class FirstIdWait {
 public:
  explicit FirstIdWait(int server_version) : server_version_(server_version) {}

  // The id when this message carries it; nothing while the wait goes on (other messages are
  // asked for again later); a message that does not decode ends the handshake.
  std::optional<TwsResult<OrderId>> take(std::span<const std::string_view> fields);

  // TWS's last error before the id (a refused login, an API setting): why it went quiet or
  // hung up, for the failure texts.
  const std::optional<Notice>& last_error() const noexcept { return last_error_; }

 private:
  int server_version_;
  std::optional<Notice> last_error_;
};

}  // namespace vellix_core::ibkr::tws
