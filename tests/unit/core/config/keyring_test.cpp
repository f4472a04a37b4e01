// The credential-store entries: reading and writing secrets in a real (private) keyring, and
// clear errors, quickly, when the store is missing or never answers.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/fresh_process.hpp"
#include "platform/keyring.hpp"

namespace vellix_core::config {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vellix_test::Keyring;
using vellix_test::rerun_in_fresh_process;
using Clock = std::chrono::steady_clock;

std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

TEST(CredentialEntry, AddressesServiceVellixAndRefusesAnEmptyUser) {
  auto entry = get_entry("password");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->service(), "vellix");
  EXPECT_EQ(entry->user(), "password");
  EXPECT_FALSE(get_entry("").has_value());
}

TEST(CredentialEntry, WritesReadsReplacesAndDeletesSecrets) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  auto entry = *get_entry("password");

  auto missing = entry.get_secret();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Config);
  EXPECT_EQ(missing.error().text(),
            "no secret is stored in the credential store for service \"vellix\" and user name "
            "\"password\"");
  EXPECT_EQ("Failed to load password from keyring: " + missing.error().text(),
            "Failed to load password from keyring: no secret is stored in the credential store "
            "for service \"vellix\" and user name \"password\"");

  for (const std::string secret : {"first", "pässwörd ✓ with spaces", "line\nbreak\ttab", "x"}) {
    ASSERT_TRUE(entry.set_secret(secret).has_value());
    auto read = entry.get_secret();
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, secret);
  }
  // One item per entry, however often it is written.
  const std::string items = shell_output("secret-tool search --all service vellix 2>&1");
  EXPECT_EQ(std::count(items.begin(), items.end(), '['), 1) << items;

  // The two entries are separate items.
  auto user = *get_entry("username");
  ASSERT_TRUE(user.set_secret("alice").has_value());
  EXPECT_EQ(*entry.get_secret(), "x");
  EXPECT_EQ(*user.get_secret(), "alice");

  ASSERT_TRUE(entry.delete_secret().has_value());
  EXPECT_FALSE(entry.get_secret().has_value());
  EXPECT_TRUE(entry.delete_secret().has_value());
  EXPECT_EQ(*user.get_secret(), "alice");
}

// Someone who stored the login with the keyring tools by hand is read as well.
TEST(CredentialEntry, ReadsWhatSecretToolStored) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  ASSERT_EQ(std::system("printf 'by hand' | secret-tool store --label=manual service vellix "
                        "username username"),
            0);
  auto read = get_entry("username")->get_secret();
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, "by hand");
}

TEST(CredentialEntry, MissingSessionBusIsAQuickClearError) {
  if (rerun_in_fresh_process(Keyring::none)) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vellix-test-bus", 1);
  const auto start = Clock::now();
  auto read = get_entry("username")->get_secret();
  auto write = get_entry("username")->set_secret("s");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  ASSERT_FALSE(read.has_value());
  EXPECT_THAT(read.error().text(), StartsWith("cannot reach the credential store: "));
  ASSERT_FALSE(write.has_value());
  EXPECT_THAT(write.error().text(), StartsWith("cannot reach the credential store: "));
}

// A bus that accepts the connection and then says nothing must not hang the caller.
TEST(CredentialEntry, SilentSessionBusTimesOut) {
  if (rerun_in_fresh_process(Keyring::none)) return;
  const std::string socket_path =
      (std::filesystem::temp_directory_path() / ("vellix-silent-bus-" + std::to_string(::getpid())))
          .string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);

  platform::keyring::Timeouts short_bound;
  short_bound.answer = std::chrono::milliseconds(300);
  auto start = Clock::now();
  auto quick = platform::keyring::lookup_secret("vellix", "username", short_bound);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  ASSERT_FALSE(quick.has_value());
  EXPECT_EQ(quick.error().text(),
            "the credential store did not answer within 300 ms");

  // The entries use the default bound of a few seconds.
  start = Clock::now();
  auto read = get_entry("username")->get_secret();
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(4));
  EXPECT_LT(took, std::chrono::seconds(8));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "the credential store did not answer within 5 seconds");

  ::close(listener);
  ::unlink(socket_path.c_str());
}

}  // namespace
}  // namespace vellix_core::config
