// The final order statuses of both brokers.
#include "state/working_orders.hpp"

#include <array>
#include <cctype>
#include <string_view>

namespace vellix_tui {

namespace {

constexpr std::array<std::string_view, 6> kFinalStatuses = {
    "COMPLETED", "FILLED", "CANCELED", "CANCELLED", "REJECTED", "EXPIRED"};

bool equals_upper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

}  // namespace

bool is_working(const vellix_core::types::Order& order) {
  if (order.finalStatus.value_or(false)) return false;
  if (!order.status) return true;
  for (std::string_view final_status : kFinalStatuses) {
    if (equals_upper(*order.status, final_status)) return false;
  }
  return true;
}

}  // namespace vellix_tui
