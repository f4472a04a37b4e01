// Random version-4 UUIDs from the operating system's cryptographic generator.
//
//   Uuid id = random_uuid_v4();
//   std::string text = uuid_text(id);   // "3f2b8c1e-9d4a-4e7b-8c2d-1a5f6e7d8c9b"
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vellix_core::platform {

using Uuid = std::array<std::uint8_t, 16>;

// 122 random bits with the version (4) and variant (10xx) bits set. Safe on any thread.
[[nodiscard]] Uuid random_uuid_v4();

// The usual hyphenated lower-case form, 36 characters.
[[nodiscard]] std::string uuid_text(const Uuid& uuid);

}  // namespace vellix_core::platform
