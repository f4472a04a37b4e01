// tws-snapshot HOST:PORT CLIENT_ID: connects to TWS, takes the snapshots a session starts
// with (managed accounts, positions, all open orders, the account summary), prints how many
// of each came back and exits. Timed from outside against other clients on the same stand-in.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "ibkr/snapshots.hpp"
#include "ibkr/tws/client.hpp"

namespace tws = vellix_core::ibkr::tws;

namespace {

int fail(const std::string& what, const tws::TwsError& error) {
  std::fprintf(stderr, "tws-snapshot: %s: %s\n", what.c_str(), error.text().c_str());
  return 1;
}

// Reads a snapshot stream to its end; false (with the error printed) when it failed.
template <typename T, typename Each>
bool read_all(const char* what, tws::TwsResult<tws::Stream<T>>& stream, Each each) {
  if (!stream) {
    fail(what, stream.error());
    return false;
  }
  while (auto item = stream->next()) each(*item);
  if (auto failed = stream->failure()) {
    fail(what, *failed);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tws-snapshot HOST:PORT CLIENT_ID\n");
    return 2;
  }
  char* end = nullptr;
  const long client_id = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || end == argv[2]) {
    std::fprintf(stderr, "tws-snapshot: CLIENT_ID must be a number\n");
    return 2;
  }
  auto client = tws::connect(argv[1], static_cast<std::int32_t>(client_id));
  if (!client) return fail("connect", client.error());
  auto& api = **client;

  auto accounts = api.managed_accounts();
  if (!accounts) return fail("managed accounts", accounts.error());

  std::size_t positions = 0;
  auto position_stream = api.positions();
  if (!read_all("positions", position_stream, [&](const tws::PositionRow&) { ++positions; })) return 1;

  std::size_t open_orders = 0;
  std::size_t statuses = 0;
  auto order_stream = api.all_open_orders();
  if (!read_all("open orders", order_stream, [&](const tws::OrderUpdate& u) {
        if (std::holds_alternative<tws::OpenOrder>(u)) ++open_orders;
        if (std::holds_alternative<tws::OrderStatus>(u)) ++statuses;
      })) {
    return 1;
  }

  std::size_t summary_rows = 0;
  auto summary_stream = api.account_summary("All", vellix_core::ibkr::summary_tags());
  if (!read_all("account summary", summary_stream, [&](const tws::AccountSummaryRow&) { ++summary_rows; })) {
    return 1;
  }

  std::printf("server_version=%d accounts=%zu positions=%zu open_orders=%zu order_statuses=%zu summary_rows=%zu\n",
              api.server_version(), accounts->size(), positions, open_orders, statuses, summary_rows);
  return 0;
}
