// The three short-locate requests of the DXtrade handle: their addresses (pure, below) and the
// handle operations that POST them (short_locate_requests.cpp). Each only starts something on
// the platform; the progress of a locate arrives on the push channel.
//
//   short_locate_issue_url(base, "9120001", "GME", 100)
//   // base + "/api/shortlocate/issue?accountId=9120001&symbol=GME&quantity=100"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellix_core::dxtrade {

// Account id and symbol percent-encoded; the quantity in decimal, sign and all.
[[nodiscard]] std::string short_locate_issue_url(std::string_view base_url,
                                                 std::string_view account_id,
                                                 std::string_view symbol, std::int64_t quantity);
// The offer is named `shortLocateOrderId` when accepting ...
[[nodiscard]] std::string short_locate_accept_url(std::string_view base_url,
                                                  std::string_view account_id,
                                                  std::string_view locate_id);
// ... and `locateId` when declining.
[[nodiscard]] std::string short_locate_decline_url(std::string_view base_url,
                                                   std::string_view account_id,
                                                   std::string_view locate_id);

}  // namespace vellix_core::dxtrade
