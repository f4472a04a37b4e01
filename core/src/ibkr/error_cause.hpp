// What a TWS client failure means to the library's callers: the cause the adapter's Error
// carries, so that a refusal, a lost link and a time-out can be told apart without the text.
#pragma once

#include <cstdint>

#include "base/error.hpp"
#include "ibkr/tws/tws_error.hpp"

namespace vellix_core::ibkr {

// The cause of an error TWS sent, by its code: an unknown symbol or order is not_found, TWS
// without its link to IB (or without us) is disconnected, anything else is a refusal.
[[nodiscard]] Error::Cause cause_of_tws_code(std::int32_t code) noexcept;

[[nodiscard]] Error::Cause cause_of(const tws::TwsError& error) noexcept;

}  // namespace vellix_core::ibkr
