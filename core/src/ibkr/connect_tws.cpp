#include "ibkr/connect_tws.hpp"

#include <algorithm>
#include <atomic>

#include "base/debug.hpp"
#include "broker/live_account_guard.hpp"
#include "broker/state.hpp"
#include "ibkr/adapter.hpp"
#include "ibkr/client_id_offset.hpp"
#include "ibkr/convert.hpp"
#include "ibkr/error_cause.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/snapshots.hpp"
#include "ibkr/streamer.hpp"

namespace vellix_core::ibkr {

namespace {

constexpr const char* default_address = "127.0.0.1:4002";
constexpr std::int32_t default_client_id = 2001;
// TWS's answer to a START_API whose client id another connection holds.
constexpr std::int32_t kClientIdInUse = 326;
// How many client ids the first connect tries, the first choice included, before it gives up.
constexpr int kClientIdsTried = 8;

// 2001 with offset 1 gives 2002, and 2147483647 with offset 1 gives -2147483648. The sum is made
// unsigned because signed overflow is undefined behaviour.
std::int32_t effective_client_id(std::int32_t base, std::int32_t offset) {
  // Wraps instead of overflowing; TWS rejects what it does not like.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                   static_cast<std::uint32_t>(offset));
}

}  // namespace

std::string_view connect_failure_hint(tws::TwsError::Cause failure) {
  switch (failure) {
    case tws::TwsError::Cause::reset:
      return " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
             "failed). Check that TWS is running and API connections are enabled.";
    case tws::TwsError::Cause::refused:
      return " — is TWS/Gateway running and accepting API connections?";
    default:
      return {};
  }
}

Result<broker::BrokerSession> connect(const config::Config& config, const ClientOpener& open_client,
                                      const Timing& timing, bool walk_client_ids) {
  const std::string address = config.broker.gateway_address.value_or(default_address);
  ClientIdOffset offset;
  const std::int32_t first_choice =
      effective_client_id(config.broker.client_id.value_or(default_client_id), offset.value());
  std::int32_t client_id = first_choice;
  debug::print_line("[ibkr] connecting to {} with client_id={}", address, client_id);

  // Another program on the same TWS (the screen beside a command) holds the id: the next ones
  // are tried, and the one used is said, since TWS routes orders by it.
  auto opened = open_client(address, client_id);
  const int ids_tried = walk_client_ids ? kClientIdsTried : 1;
  for (int tried = 1; !opened && opened.error().handshake_code == kClientIdInUse && tried < ids_tried;
       ++tried) {
    const std::int32_t next = effective_client_id(client_id, 1);
    debug::print_line("[ibkr] client_id={} is in use; trying client_id={}", client_id, next);
    client_id = next;
    opened = open_client(address, client_id);
  }
  if (!opened) {
    const tws::TwsError& failure = opened.error();
    return Error::config(fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}",
                                     address, client_id, failure.text(),
                                     connect_failure_hint(failure.cause)),
                         cause_of(failure));
  }
  // Every early return below releases the client, which closes the connection.
  std::shared_ptr<tws::TwsApi> client = std::move(*opened);
  offset.hold(client);
  if (client_id != first_choice) {
    debug::print_line("[ibkr] connected successfully with client_id={} (server_version={})", client_id,
                      client->server_version());
  } else {
    debug::print_line("[ibkr] connected successfully (server_version={})", client->server_version());
  }

  auto managed = client->managed_accounts();
  if (!managed) {
    return Error::config(fmt::format("Failed to get managed accounts: {}", managed.error().text()),
                         cause_of(managed.error()));
  }
  if (managed->empty()) return Error::config("No managed accounts returned by TWS", Error::Cause::not_found);

  const std::vector<std::string>& ids = *managed;
  std::string account_id = ids.front();
  if (const auto& wanted = config.account.id;
      wanted && std::find(ids.begin(), ids.end(), *wanted) != ids.end()) {
    account_id = *wanted;
  }

  std::vector<records::Account> accounts;
  accounts.reserve(ids.size());
  for (const auto& id : ids) accounts.push_back(types::account_from_ibkr(id));
  state::AppState state;
  state.apply(broker::event::Accounts{std::move(accounts), types::account_from_ibkr(account_id)});

  VX_TRY(broker::check_live_account(state.current_account, config.account.allow_live));

  // A list that cannot be read has said why on standard error; connecting goes on without it,
  // and the session names it so that no report takes the gap for an empty account.
  std::vector<broker::UnreadSnapshot> unread;
  if (auto positions = fetch_positions(*client, account_id, timing.snapshot_bound); !positions) {
    unread.push_back({broker::UnreadSnapshot::Kind::positions, positions.error().text()});
  } else if (!positions->empty()) {
    state.apply(broker::event::Positions{account_id, std::move(*positions)});
  }
  // The snapshot holds every account's orders: the state shows the current account's, and
  // the order-stream thread keeps them all, in case the handle switches accounts.
  OrderTable order_table(client_id);
  if (auto table = fetch_order_table_or_error(*client, timing.snapshot_bound, client_id); !table) {
    unread.push_back({broker::UnreadSnapshot::Kind::orders, table.error().text()});
  } else {
    order_table = std::move(*table);
  }
  if (auto orders = order_table.orders_of(account_id); !orders.empty()) {
    state.apply(broker::event::Orders{account_id, std::move(orders)});
  }
  if (auto metrics = fetch_account_summary(*client, account_id, timing.snapshot_bound)) {
    state.apply(broker::event::AccountMetrics{*metrics, account_id});
  } else {
    unread.push_back({broker::UnreadSnapshot::Kind::metrics,
                      fmt::format("Failed to read the account summary: TWS sent no figures for {} within {}", account_id,
                                  describe_wait(timing.snapshot_bound))});
  }

  auto order_updates = client->order_updates();
  if (!order_updates) {
    return Error::config(
        fmt::format("Failed to start order update stream: {}", order_updates.error().text()),
        cause_of(order_updates.error()));
  }
  auto handle = std::make_shared<IbkrHandle>(std::move(client), account_id,
                                             std::make_shared<std::atomic<bool>>(false), timing, client_id);
  if (auto followed = handle->pnl()->follow(account_id); !followed) {
    handle->disconnect();
    return std::move(followed).error();
  }
  auto streamer = std::make_unique<IbkrStreamer>(std::move(*order_updates), std::move(order_table), handle);
  // The streaming threads hold `handle` for as long as they run, so the connection may
  // outlive the session. The session's copies are counted apart: the last of them to go
  // cancels the market data and P&L requests, so that a consumer that only lets go (a
  // command's end) leaves TWS no subscription behind when the socket closes. The threads
  // and their exit lines are left as they are: a command's last line stays its last.
  std::shared_ptr<broker::BrokerHandle> released_last(
      handle.get(), [held = handle](IbkrHandle* released) mutable {
        released->cancel_subscriptions();
        held.reset();
      });
  return broker::BrokerSession{std::move(state), std::move(released_last), std::move(streamer),
                               std::move(unread), std::nullopt, nullptr, client_id};
}

Result<broker::BrokerSession> connect(const config::Config& config, bool walk_client_ids) {
  return connect(
      config,
      [](const std::string& address, std::int32_t client_id) { return tws::connect(address, client_id); }, {},
      walk_client_ids);
}

}  // namespace vellix_core::ibkr
