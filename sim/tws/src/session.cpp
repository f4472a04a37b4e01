// The protocol of one connection: the "API\0" prefix, the handshake, the checks every
// message passes before its dispatch, START_API and the scripted answers of the scenario.
#include "sim/tws/src/session.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/handshake.hpp"
#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/versions.hpp"

namespace tws_sim {
namespace {

constexpr std::string_view client_id_in_use_text =
    "Unable to connect as the client id is already in use. Retry with a unique client id.";

// Space passes, while control characters, DEL (0x7F) and the bytes of multi-byte UTF-8 characters
// do not. An empty field passes.
bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F;
  });
}

}  // namespace

Session::Session(int conn, const Scenario& scenario, Book& book, WireLog& log, Send send)
    : conn_(conn), scenario_(scenario), book_(book), log_(log), send_(std::move(send)) {}

// The id is set only after a successful claim, so a connection refused with error 326 does not
// release an id that another one holds.
Session::~Session() {
  if (client_id_) book_.release_client_id(*client_id_);
}

void Session::send(std::string payload) { send_(frame(payload)); }

void Session::violation(std::string_view text) { log_.write(violation_line(conn_, text)); }

// Bytes come in arbitrary pieces: the reader collects them and the loop takes out as many complete
// units as there are, moving from prefix to version offer to messages. Once closing_ is set the
// rest stays unread.
void Session::receive(std::string_view bytes, std::optional<long long> received_us) {
  // A message is dated by its first byte. If half of it comes at 100 and the rest at 250, the
  // second call leaves 100 in place; the exchange below then dates this message 100 and sets 250
  // for whatever follows it.
  if (reader_.buffered() == 0) first_byte_us_ = received_us;
  reader_.append(bytes);
  while (!closing_) {
    if (stage_ == Stage::prefix) {
      // Nothing is taken until the full prefix is there, so a prefix split over two reads is still
      // recognised.
      auto prefix = reader_.take_raw(api_prefix.size());
      if (!prefix) return;
      if (*prefix != api_prefix) {
        violation(fmt::format("connection does not start with \"API\\0\": {}", json_string(*prefix)));
        closing_ = true;
        return;
      }
      stage_ = Stage::version;
      continue;
    }
    auto payload = reader_.next();
    if (!payload) {
      // next() gives nothing both for an incomplete frame and for one that is too long; only the
      // second ends the connection.
      if (reader_.oversized()) {
        violation(fmt::format("frame length over {} bytes", max_frame_length));
        closing_ = true;
      }
      return;
    }
    // The message was completed by these bytes, so whatever follows it came with them too.
    const auto arrived_us = std::exchange(first_byte_us_, received_us);
    if (stage_ == Stage::version) {
      on_version_offer(*payload);
    } else {
      on_message(*payload, arrived_us);
    }
  }
}

void Session::on_version_offer(const std::string& payload) {
  auto offer = parse_version_offer(payload);
  if (!offer) {
    // Logged with version 0, which stands for no agreed version here and below.
    log_.write(handshake_line(conn_, payload, 0));
    violation(fmt::format("unreadable version offer {}", json_string(payload)));
    closing_ = true;
    return;
  }
  auto version = negotiate(*offer, ver::lowest, scenario_.max_server_version);
  log_.write(handshake_line(conn_, payload, version.value_or(0)));
  if (!version) {
    // Ranges that do not meet: TWS gives no reply, the connection just ends.
    violation(fmt::format("version offer {} does not meet {}..{}", json_string(payload), ver::lowest,
                          scenario_.max_server_version));
    closing_ = true;
    return;
  }
  version_ = *version;
  // Set before the silent check, so with the handshake left unanswered the connection stays open
  // and START_API is still accepted.
  stage_ = Stage::api;
  if (scenario_.behaviour.silent.count("HANDSHAKE")) {
    log_.write(event_line(conn_, "handshake left unanswered"));
    return;
  }
  const std::string time = scenario_.connection_time.empty()
                               ? new_york_time_text(static_cast<long long>(std::time(nullptr)))
                               : scenario_.connection_time;
  send(handshake_reply(version_, time));
  if (scenario_.behaviour.close_after_handshake) {
    log_.write(event_line(conn_, "closing after the handshake"));
    // The reply has already been handed to send_ at this point, so the caller can close as soon as
    // it sees the flag.
    closing_ = true;
  }
}

void Session::on_message(const std::string& payload, std::optional<long long> received_us) {
  SplitFields split = split_fields(payload);
  // Only noted: the fields are still processed.
  if (!split.ends_with_nul) violation("payload does not end with a NUL byte");
  if (split.fields.empty()) {
    violation("empty message");
    return;
  }
  long long id = -1;
  const std::string& id_text = split.fields.front();
  auto [ptr, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  // Both checks are needed, as from_chars stops at the first non-digit without an error: "71x"
  // yields 71 but leaves the pointer before the "x". An empty id fails with an error code.
  if (ec != std::errc() || ptr != id_text.data() + id_text.size()) {
    log_.write(message_line(conn_, "unknown", -1, {split.fields.begin() + 1, split.fields.end()}, received_us));
    violation(fmt::format("message id is not a number: {}", json_string(id_text)));
    return;
  }
  std::string_view name = message_name(static_cast<int>(id));
  // Written before the checks below, so rejected messages appear in the log too, ahead of their
  // violation.
  log_.write(message_line(conn_, name.empty() ? "unknown" : name, id, {split.fields.begin() + 1, split.fields.end()},
                          received_us));
  for (const auto& f : split.fields) {
    if (!printable_ascii(f)) {
      violation(fmt::format("{}: field with bytes outside printable ASCII: {}", name.empty() ? "unknown" : name,
                            json_string(f)));
      // One such violation per message is enough; the message itself goes on to the checks below.
      break;
    }
  }
  // An unknown id gets no answer and the connection stays open.
  if (name.empty()) return;
  // Requests ahead of START_API are logged and dropped, so the handlers can rely on a claimed
  // client id.
  if (stage_ != Stage::started && id != in_id::start_api) {
    violation(fmt::format("{} before START_API", name));
    return;
  }
  if (stage_ == Stage::started && id == in_id::start_api) {
    violation("second START_API");
    return;
  }
  dispatch(static_cast<int>(id), name, split.fields);
}

// Returns true when the scenario has dealt with the request, and the caller must then send
// nothing. Silence wins over an error when a name is listed under both.
bool Session::scripted(std::string_view name, long long request_id) {
  if (scenario_.behaviour.silent.count(name)) return true;
  if (auto it = scenario_.behaviour.errors.find(name); it != scenario_.behaviour.errors.end()) {
    send(error_message(version_, request_id, it->second.code, it->second.text));
    return true;
  }
  return false;
}

void Session::start_api(std::string_view name, const StartApi& start) {
  stage_ = Stage::started;
  const bool scripted_in_use = scenario_.behaviour.client_ids_in_use.count(start.client_id) > 0;
  if (scripted_in_use || !book_.claim_client_id(start.client_id)) {
    send(error_message(version_, -1, 326, client_id_in_use_text));
    log_.write(event_line(conn_, fmt::format("client id {} in use: closing", start.client_id)));
    closing_ = true;
    return;
  }
  client_id_ = start.client_id;
  started_at_ = Clock::now();
  // Faults from before this connection were told to the clients of their time.
  while (faults_seen_ < scenario_.faults.size() && book_.start() + scenario_.faults[faults_seen_].after <= *started_at_) {
    ++faults_seen_;
  }
  if (scripted(name, -1)) return;
  send(managed_accounts(scenario_.managed_accounts));
  send(next_valid_id(book_.next_valid_id()));
  send(error_message(version_, -1, 2104, "Market data farm connection is OK:usfarm"));
  send(error_message(version_, -1, 2106, "HMDS data farm connection is OK:ushmds"));
  send(error_message(version_, -1, 2158, "Sec-def data farm connection is OK:secdefnj"));
}


void Session::answer_current_time(std::string_view name) {
  // The request carries no id of its own, so a scripted error goes out with -1.
  if (!scripted(name, -1)) send(current_time(static_cast<long long>(std::time(nullptr))));
}

}  // namespace tws_sim
