// gzip compression of answer bodies, for scenarios that test the client's decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dxtrade_sim {

// The gzip (RFC 1952) form of `data`, or nothing if zlib failed.
std::optional<std::string> gzip_compress(std::string_view data);

}  // namespace dxtrade_sim
