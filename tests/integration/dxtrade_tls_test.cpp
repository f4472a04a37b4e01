// DXtrade over TLS, end to end: REST and the push channel against the simulator's own
// certificate authority (trusted through SSL_CERT_FILE), and a certificate nobody vouches for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;
using vellix_test::SimTls;
using vellix_test::connecting_line;

TEST(DxtradeTls, TrustedCertificateWorksAndOthersFailClearly) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim("", SimTls::trusted);
  auto untrusted = run.start_sim("", SimTls::untrusted);
  ASSERT_TRUE(sim->running());
  ASSERT_TRUE(untrusted->running());
  ASSERT_THAT(sim->base_url(), StartsWith("https://127.0.0.1:"));
  const std::string ca = sim->ca_file().string();
  const std::string config = run.write_config(sim->base_url());
  const std::string untrusted_config = run.write_config(untrusted->base_url());

  auto trusted_run = std::async(std::launch::async, [&] {
    return run.cli(config, "accounts", {{"SSL_CERT_FILE", ca}});
  });

  // The simulator's own certificate presented by a client that trusts only the system's
  // authorities.
  const std::string system_config = run.write_config(sim->base_url());
  ProcessResult r = run.cli(system_config, "status", {{"SSL_CERT_FILE", std::nullopt}});
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith(connecting_line(sim->base_url()) + "Connection failed: HTTP error: "));
  EXPECT_THAT(r.err, HasSubstr("certificate"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_EQ(r.exit_status, 1);

  // A self-signed certificate the configured authority did not sign.
  r = run.cli(untrusted_config, "status", {{"SSL_CERT_FILE", untrusted->ca_file().string()}});
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith(connecting_line(untrusted->base_url()) + "Connection failed: HTTP error: "));
  EXPECT_THAT(r.err, HasSubstr("certificate"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(untrusted->requests().empty());
  EXPECT_FALSE(untrusted->events("tls-handshake-failed").empty());

  r = trusted_run.get();
  EXPECT_EQ(r.out,
            "=== Accounts ===\n"
            "  9120001 (PAPER-9120001) - Paper STOCK, OPTION *\n"
            "  9120002 (PAPER-9120002) - Paper STOCK\n"
            "  9120003 (LIVE-9120003) - Live STOCK, OPTION\n");
  EXPECT_EQ(r.err, connecting_line(sim->base_url()));
  EXPECT_EQ(r.exit_status, 0);
  // Everything went over TLS, the push channel included, and the upgrade's Origin keeps the
  // https scheme.
  const auto upgrades = sim->requests("GET", "/client/connector");
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].header("Origin"), sim->base_url());
  std::size_t over_tls = 0;
  for (const auto& req : sim->requests()) over_tls += req.tls ? 1 : 0;
  EXPECT_EQ(over_tls, 4u);  // start page, login, upgrade, switch
  EXPECT_EQ(sim->requests().size(), 4u);
}

}  // namespace
