// The instrument's increments: a quantity that is not a multiple of its quantity increment,
// or a price off its price increment, named with the nearest valid values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace vellix_core::risk {

// The reason (without "Refused: ") when `quantity` is not a multiple of the instrument's
// quantity increment; nothing when it is or no increment is known.
[[nodiscard]] std::optional<std::string> quantity_off_increment(const types::Instrument& instrument,
                                                                std::string_view symbol, double quantity);
// The same for a price; `what` names it ("limit price", "stop loss").
[[nodiscard]] std::optional<std::string> price_off_increment(const types::Instrument& instrument,
                                                             std::string_view symbol, std::string_view what,
                                                             double price);

}  // namespace vellix_core::risk
