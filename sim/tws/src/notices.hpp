// The notices TWS sends with request id -1 about its link to IB's servers (1100, 1101, 1102)
// and about its data farms (2103-2108, 2157, 2158, each naming the farm).
#pragma once

#include <string>
#include <string_view>

namespace tws_sim {

bool is_notice_code(int code);
bool is_farm_notice(int code);
// The farm a notice names when the scenario names none: usfarm, ushmds or secdefnj.
std::string_view default_farm(int code);
// ERR_MSG's text, as TWS words it.
std::string notice_text(int code, std::string_view farm);

}  // namespace tws_sim
