// Decoding a push frame: the reader's texts through the strict JSON reader into envelopes.
//
// Each message is parsed into the decoder's arena and its records are built from there; what
// a record keeps as a JSON value is copied out before the arena is reset for the next message.
#include "dxtrade/atmosphere.hpp"

#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "base/debug.hpp"
#include "dxtrade/atmosphere_reader.hpp"
#include "dxtrade/push_debug.hpp"

namespace vellix_core::dxtrade::types {
namespace {

namespace json = boost::json;

void report_dropped(std::string_view part, const Error& error) {
  if (!part.empty() && part.front() == '{') {
    debug::print_line("[ws] Failed to parse envelope: {} | raw: {}", error.text(),
                      debug::cut_chars(part, 300));
  } else {
    debug::print_line("[ws] Non-JSON frame part ({} chars): {}", part.size(),
                      debug::cut_chars(part, 200));
  }
}

// Moves `from` into `to` keeping `from`'s memory resource (assignment would copy into `to`'s).
void move_keeping_storage(json::value& to, json::value&& from) {
  std::destroy_at(&to);
  std::construct_at(&to, std::move(from));  // leaves null behind
}

// Replaces a value that lives in `arena` by its copy in the default storage.
void copy_out(json::value& value, const ParseArena& arena) {
  if (value.storage().get() != &arena) return;
  move_keeping_storage(value, json::value(value, json::storage_ptr()));
}

void copy_out(std::optional<json::value>& value, const ParseArena& arena) {
  if (!value || value->storage().get() != &arena) return;
  json::value copy(*value, json::storage_ptr());
  value.reset();
  value.emplace(std::move(copy));
}

// Every JSON value a message can hold, out of the arena.
void copy_out(DxTradeMessage& message, const ParseArena& arena) {
  std::visit(
      [&arena](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, message::Accounts>) {
          for (auto& account : m.accounts) copy_out(account.id, arena);
          if (m.current) copy_out(m.current->id, arena);
        } else if constexpr (std::is_same_v<M, message::Orders>) {
          for (auto& order : m.orders) {
            copy_out(order.instruments, arena);
            copy_out(order.stopLoss, arena);
            copy_out(order.takeProfit, arena);
          }
        } else if constexpr (std::is_same_v<M, message::Positions>) {
          for (auto& position : m.positions) {
            copy_out(position.takeProfit, arena);
            copy_out(position.stopLoss, arena);
          }
        } else if constexpr (std::is_same_v<M, message::Unknown>) {
          copy_out(m.body, arena);
        }
      },
      message);
}

// Takes apart a parsed part into `envelope` with its account id and body left where they were
// parsed: decode_envelope_into would copy them into the envelope's own storage, yet both are
// only read on the way to the records, and copy_out keeps what a message holds on to.
Result<void> envelope_of(json::value&& part, WsEnvelope& envelope) {
  json::value account_id;
  json::value body;
  if (auto* object = part.if_object()) {
    if (auto* member = object->if_contains("accountId")) {
      move_keeping_storage(account_id, std::move(*member));
    }
    if (auto* member = object->if_contains("body")) move_keeping_storage(body, std::move(*member));
  }
  VX_TRY(decode_envelope_into(std::move(part), envelope));
  move_keeping_storage(envelope.accountId, std::move(account_id));
  move_keeping_storage(envelope.body, std::move(body));
  return ok();
}

// Whether the first character after JSON whitespace opens an object.
bool opens_object(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  return first != std::string_view::npos && text[first] == '{';
}

}  // namespace

void PushFrameDecoder::decode_part(std::string_view part, AtmosphereFrame& out) {
  // Only an object can be an envelope. Without debug lines to write, nothing is learnt from
  // parsing anything else, such as the heartbeat padding that arrives all the time.
  if (!debug_enabled() && !opens_object(part)) return;
  auto value = reader_.read(part, json::storage_ptr(&arena_));
  if (!value) {
    if (debug_enabled()) report_dropped(part, value.error());
    return;
  }
  if (auto taken = envelope_of(std::move(*value), envelope_); !taken) {
    if (debug_enabled()) report_dropped(part, taken.error());
    return;
  }
  if (debug_enabled()) {
    debug::print_line("[ws] Got message type={} accountId={}", envelope_.type,
                      platform::write_json(envelope_.accountId));
  }
  DxTradeMessage message = std::move(envelope_).into_message();
  copy_out(message, arena_);
  out.messages.push_back(std::move(message));
}

void PushFrameDecoder::decode(std::string_view frame, AtmosphereFrame& out) {
  out.tracking_id.reset();
  out.messages.clear();
  AtmosphereFrameReader reader(frame);
  while (const auto part = reader.next_message()) {
    // Decoding allocates; running out of memory on one hostile part must not end the frame.
    try {
      decode_part(*part, out);
    } catch (const std::exception& e) {
      if (debug_enabled()) report_dropped(*part, Error::json(e.what()));
    }
    // The envelope's values may live in the arena; let go of them while it still holds them.
    envelope_.accountId = nullptr;
    envelope_.body = nullptr;
    arena_.reset();
  }
  if (const auto id = reader.tracking_id()) out.tracking_id.emplace(*id);
}

AtmosphereFrame parse_atmosphere_frame(std::string_view frame) {
  PushFrameDecoder decoder;
  AtmosphereFrame out;
  decoder.decode(frame, out);
  return out;
}

}  // namespace vellix_core::dxtrade::types
