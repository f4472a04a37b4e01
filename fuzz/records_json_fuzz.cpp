// Fuzzes the strict JSON reader, every record decoder, the generic writers and the Order
// output form: whatever the bytes, nothing crashes and everything written reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json.hpp"
#include "records/records_json.hpp"

namespace {

namespace bj = boost::json;
using vellix_core::platform::JsonStyle;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_order_output(const vellix_core::types::Order& order) {
  for (JsonStyle style : {JsonStyle::compact, JsonStyle::pretty}) {
    const std::string text = vellix_core::types::order_to_json(order, style);
    auto back = vellix_core::platform::read_json(text);
    require(back.has_value());
    require(back->is_object() && back->as_object().size() == 23);
    // The dedicated writer lays out exactly like the generic one.
    require(vellix_core::platform::write_json(*back, style) == text);
    require(vellix_core::types::decode_order(*back).has_value());
  }
}

void decode_everything(const bj::value& value) {
  using namespace vellix_core::types;
  if (auto order = decode_order(value)) check_order_output(*order);
  (void)decode_order_leg(value);
  (void)decode_position(value);
  (void)decode_position_key(value);
  (void)decode_instrument(value);
  (void)decode_account_metrics(value);
  (void)string_or_number(&value);
  (void)nan_as_none(&value);
}

void check_writers(const bj::value& value) {
  for (JsonStyle style : {JsonStyle::compact, JsonStyle::pretty}) {
    auto back = vellix_core::platform::read_json(vellix_core::platform::write_json(value, style));
    require(back.has_value());
    require(*back == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One reader for all inputs, as on the push channel: failed reads must leave nothing behind.
  static vellix_core::platform::JsonReader reader;
  auto value = reader.read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  check_writers(*value);
  decode_everything(*value);
  if (const bj::array* array = value->if_array()) {
    for (const bj::value& element : *array) decode_everything(element);
  }
  return 0;
}
