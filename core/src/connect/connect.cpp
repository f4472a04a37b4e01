#include "connect/connect.hpp"

#include "broker/account_guard.hpp"
#include "dxtrade/session.hpp"
#include "ibkr/adapter.hpp"
#include "risk/risk_guard.hpp"
#include "risk/throttle_handle.hpp"

namespace vellix_core {

namespace {
Result<broker::BrokerSession> connect_adapter(const config::Config& config, const ConnectOptions& options) {
  if (config.broker.broker_type == config::BrokerType::ibkr) return ibkr::connect(config, options.ibkr_walk_client_ids);
  const auto pre_check =
      options.dxtrade_pre_check ? dxtrade::PreCheck::before_order : dxtrade::PreCheck::none;
  return dxtrade::connect(config, dxtrade::SessionTiming{}, pre_check);
}

// IBKR reads the account and the contract from TWS on request; DXtrade's reads and its
// instruments come from the push.
risk::RiskSources risk_sources(config::BrokerType broker) {
  if (broker == config::BrokerType::ibkr) return {.reads_account = true, .looks_up_instruments = true};
  return {};
}
}  // namespace

Result<broker::BrokerSession> connect(const config::Config& config, const ConnectOptions& options) {
  auto session = connect_adapter(config, options);
  if (!session) return session;
  // The throttle goes on first: it sits next to the adapter, under every check, so an order
  // a check refuses spends no turn.
  risk::throttle_orders(*session, config.risk);
  // Every session leaves here behind the account guard, then the order check, so no order
  // path can miss either.
  risk::guard_risk(*session, config.risk, risk_sources(config.broker.broker_type),
                   risk::open_day_loss_lock(config.risk, *session));
  broker::guard_configured_account(*session, config.account.id);
  return session;
}

}  // namespace vellix_core
