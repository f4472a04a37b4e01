// Identifiers from the operating system's random source (through OpenSSL).
#include "sim/dxtrade/src/random.hpp"

#include <array>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <openssl/rand.h>

namespace dxtrade_sim {
namespace {

std::vector<unsigned char> random_bytes(int count) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
  if (RAND_bytes(bytes.data(), count) != 1) {
    // Without randomness every id would be guessable; a test stand-in may not silently go on.
    throw std::runtime_error("no random bytes available");
  }
  return bytes;
}

}  // namespace

std::string uuid_v4() {
  auto b = random_bytes(16);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

std::string random_hex(int bytes) {
  std::string out;
  for (unsigned char c : random_bytes(bytes)) out += fmt::format("{:02x}", c);
  return out;
}

}  // namespace dxtrade_sim
