// The system credential store (the Secret Service over D-Bus, through libsecret): one secret
// per (service, user name), with a time bound on every call so a dead store is an error.
//
//   Result<void> r = keyring::store_secret("vellix", "password", "vellix login password", pw);
//   Result<std::string> s = keyring::lookup_secret("vellix", "password");
//
// Items carry the two attributes `service` and `username`, as the common keyring tools write
// them, so `secret-tool lookup service vellix username password` finds what is stored here.
// On failure the Error (ErrorKind::Config) holds the store's own description of the failure in
// text(), for the caller to place in its message; it never holds the secret.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vellix_core::platform::keyring {

// How long the store may take. A call that needs the person at the screen (an unlock prompt
// for a locked keyring) gets the longer bound from the moment the prompt is shown.
struct Timeouts {
  std::chrono::milliseconds answer{std::chrono::seconds(5)};
  std::chrono::milliseconds prompt{std::chrono::seconds(120)};
};

// Writes `secret` into the default collection, replacing any item with the same service and
// user name. `label` is what a keyring manager shows for the item.
[[nodiscard]] Result<void> store_secret(std::string_view service, std::string_view user,
                                        std::string_view label, std::string_view secret,
                                        const Timeouts& timeouts = {});

// The stored secret; a missing item is an error.
[[nodiscard]] Result<std::string> lookup_secret(std::string_view service, std::string_view user,
                                                const Timeouts& timeouts = {});

// Removes the item; removing a missing item succeeds.
[[nodiscard]] Result<void> clear_secret(std::string_view service, std::string_view user,
                                        const Timeouts& timeouts = {});

}  // namespace vellix_core::platform::keyring
