// ClientIdOffset: what this process adds to the configured client id for one connection.
//
// TWS refuses a second connection with a client id in use, so simultaneous connections need
// different ids. TWS also routes an order's updates, and accepts its cancel, only for the id
// that placed it, so a connection made after an earlier one ended must get that id again:
// each connection takes the lowest offset that no open (or still opening) connection holds.
//
//   ClientIdOffset offset;                     // reserved while connecting
//   auto client = open(base_id + offset.value());
//   if (client) offset.hold(client);           // held until the connection ends
#pragma once

#include <cstdint>
#include <memory>

#include "ibkr/tws/client.hpp"

namespace vellix_core::ibkr {

class ClientIdOffset {
 public:
  ClientIdOffset();
  // Gives the offset back unless hold() was called.
  ~ClientIdOffset();
  ClientIdOffset(const ClientIdOffset&) = delete;
  ClientIdOffset& operator=(const ClientIdOffset&) = delete;

  [[nodiscard]] std::int32_t value() const noexcept { return value_; }

  // The offset stays taken while `client` is held by anyone and still connected.
  void hold(const std::shared_ptr<tws::TwsApi>& client);

 private:
  std::int32_t value_;
  bool held_ = false;
};

}  // namespace vellix_core::ibkr
