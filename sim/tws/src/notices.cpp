// Notice texts as TWS sends them; the farm's name follows the text with no space.
#include "sim/tws/src/notices.hpp"

#include <fmt/format.h>

namespace tws_sim {

bool is_farm_notice(int code) { return (code >= 2103 && code <= 2108) || code == 2157 || code == 2158; }

bool is_notice_code(int code) { return (code >= 1100 && code <= 1102) || is_farm_notice(code); }

std::string_view default_farm(int code) {
  switch (code) {
    case 2105: case 2106: case 2107: return "ushmds";
    case 2157: case 2158: return "secdefnj";
    default: return "usfarm";
  }
}

std::string notice_text(int code, std::string_view farm) {
  switch (code) {
    case 1100: return "Connectivity between IB and Trader Workstation has been lost.";
    case 1101: return "Connectivity between IB and Trader Workstation has been restored - data lost.";
    case 1102: return "Connectivity between IB and Trader Workstation has been restored - data maintained.";
    case 2103: return fmt::format("Market data farm connection is broken:{}", farm);
    case 2104: return fmt::format("Market data farm connection is OK:{}", farm);
    case 2105: return fmt::format("HMDS data farm connection is broken:{}", farm);
    case 2106: return fmt::format("HMDS data farm connection is OK:{}", farm);
    case 2107: return fmt::format("HMDS data farm connection is inactive but should be available upon demand.{}", farm);
    case 2108:
      return fmt::format("Market data farm connection is inactive but should be available upon demand.{}", farm);
    case 2157: return fmt::format("Sec-def data farm connection is broken:{}", farm);
    case 2158: return fmt::format("Sec-def data farm connection is OK:{}", farm);
    default: return {};
  }
}

}  // namespace tws_sim
