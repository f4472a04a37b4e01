// The DXtrade session: login like the platform's web client, push handshake, account choice,
// live-account guard and default stock route, yielding a BrokerSession.
#pragma once

#include <chrono>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "base/result.hpp"
#include "dxtrade/auth.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/ws.hpp"

namespace vellix_core::dxtrade {

// How long a session waits for the platform. The defaults are the product's; tests shorten
// them so that a silent platform is found out in seconds.
struct SessionTiming {
  // Every REST request, the login included.
  std::chrono::milliseconds answer_timeout = auth::kAnswerTimeout;
  // The push channel's first burst, which holds the account list.
  ws::CollectionTiming collection;
};

// Blocks for the whole exchange: about 3 s of push collection, plus 2 s after the account
// switch, plus a second collection when the configured account was not the current one.
// A platform that sends no account list fails it with Cause::timed_out, whatever allow_live
// says: without the list there is no account to trade.
Result<broker::BrokerSession> connect(const config::Config& config);
// pre_check says whether the session's orders wait for the margin pre-check (handle.hpp).
Result<broker::BrokerSession> connect(const config::Config& config, const SessionTiming& timing,
                                      PreCheck pre_check = PreCheck::before_order);

// VELLIX_DEBUG, read once: the switch for the session's and the requests' debug lines.
bool debug_enabled() noexcept;

}  // namespace vellix_core::dxtrade
