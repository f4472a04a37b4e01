// Failure texts of the push channel's wire records that the shared field errors lack.
#include "dxtrade/wire_fields.hpp"

#include <fmt/format.h>

namespace vellix_core::dxtrade::types::wire {

Error missing_field(const platform::JsonPath& where, std::string_view name) {
  return Error::json(fmt::format("missing field {}", where.member(name).render()));
}

}  // namespace vellix_core::dxtrade::types::wire
