// Random identifiers the platform hands out: tracking ids, session ids, CSRF tokens.
#pragma once

#include <string>

namespace dxtrade_sim {

// A random version-4 UUID in lower-case hyphenated form (36 characters).
std::string uuid_v4();

// `bytes` random bytes as lower-case hexadecimal.
std::string random_hex(int bytes);

}  // namespace dxtrade_sim
