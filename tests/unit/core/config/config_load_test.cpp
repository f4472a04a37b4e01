// Config::load against real files and the real credential store: where the file is looked
// for, the read errors, and moving credentials out of the file without ever losing it.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/fresh_process.hpp"

namespace vellix_core::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using vellix_test::Keyring;
using vellix_test::rerun_in_fresh_process;

const std::string kWithCredentials =
    "# my settings\n"
    "theme = \"dark\"\n"
    "[broker]\n"
    "base_url = \"https://dx.example\"\n"
    "username = \"alice@example.com\"\n"
    "password = \"s3cr\\\"et pass\"\n"
    "[account]\n"
    "id = \"ACC-1\"\n"
    "[[hotkeys]]\n"
    "key = \"K\"\n"
    "action = \"buy\"\n"
    "quantity = 5\n";

const std::string kRewritten =
    "theme = \"dark\"\n"
    "\n"
    "[broker]\n"
    "broker_type = \"dxtrade\"\n"
    "base_url = \"https://dx.example\"\n"
    "\n"
    "[account]\n"
    "id = \"ACC-1\"\n"
    "allow_live = false\n"
    "\n"
    "[tui]\n"
    "refresh_ms = 100\n"
    "confirm_orders = true\n"
    "\n"
    "[[hotkeys]]\n"
    "key = \"K\"\n"
    "action = \"buy\"\n"
    "quantity = 5.0\n";

class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vellix-config-test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path write(const std::string& name, const std::string& text, fs::perms perms = fs::perms(0640)) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    return out;
  }
  // Loads and returns the Config together with everything written to standard error. A pipe
  // rather than a file holds the text, so that a file size limit does not swallow it.
  static std::pair<Result<Config>, std::string> load_capturing(const fs::path& path) {
    int fds[2];
    if (::pipe(fds) != 0) return {Config::load(path.string()), "(no pipe)"};
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    auto config = Config::load(path.string());
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    return {std::move(config), text};
  }

  fs::path dir_;
};

TEST_F(ConfigFiles, DefaultPathIsUnderHome) {
  const char* saved = std::getenv("HOME");
  const std::string home = saved != nullptr ? saved : "";
  ::setenv("HOME", "/home/trader", 1);
  auto path = default_config_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, fs::path("/home/trader/.config/vellix/config.toml"));

  ::unsetenv("HOME");
  auto missing = default_config_path();
  auto load_without_home = Config::load(std::nullopt);
  if (saved != nullptr) ::setenv("HOME", home.c_str(), 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "config error: Cannot determine home directory");
  ASSERT_FALSE(load_without_home.has_value());
  EXPECT_EQ(load_without_home.error().text(), "Cannot determine home directory");
}

TEST_F(ConfigFiles, LoadWithoutPathReadsTheDefaultFile) {
  const char* saved = std::getenv("HOME");
  const std::string home = saved != nullptr ? saved : "";
  ::setenv("HOME", dir_.c_str(), 1);
  fs::create_directories(dir_ / ".config" / "vellix");
  write(".config/vellix/config.toml", "[broker]\nbase_url = \"https://from-home\"\n");
  auto config = Config::load(std::nullopt);
  if (saved != nullptr) ::setenv("HOME", home.c_str(), 1);
  ASSERT_TRUE(config.has_value()) << config.error().display();
  EXPECT_EQ(config->broker.base_url, "https://from-home");
}

TEST_F(ConfigFiles, ReadFailuresNameThePath) {
  const fs::path missing = dir_ / "absent.toml";
  auto not_found = Config::load(missing.string());
  ASSERT_FALSE(not_found.has_value());
  EXPECT_EQ(not_found.error().kind(), ErrorKind::Config);
  EXPECT_EQ(not_found.error().text(), "Config file not found: " + missing.string() +
                                          ". Copy config.example.toml to " + missing.string());
  EXPECT_FALSE(fs::exists(missing)) << "loading must never create the file";

  auto directory = Config::load(dir_.string());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().text(), "Failed to read " + dir_.string() + ": Is a directory");

  const fs::path latin1 = write("latin1.toml", "[broker]\nbase_url = \"caf\xe9\"\n");
  auto not_utf8 = Config::load(latin1.string());
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().text(),
            "Failed to read " + latin1.string() + ": stream did not contain valid UTF-8");

  if (::geteuid() != 0) {  // root reads anything
    const fs::path locked = write("locked.toml", "[broker]\nbase_url = \"https://u\"\n", fs::perms::none);
    auto unreadable = Config::load(locked.string());
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().text(), "Failed to read " + locked.string() + ": Permission denied");
  }

  auto endless = Config::load("/dev/zero");
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error().text(), "Failed to read /dev/zero: file is larger than 16 MiB");

  const fs::path bad = write("bad.toml", "[broker\n");
  auto syntax = Config::load(bad.string());
  ASSERT_FALSE(syntax.has_value());
  EXPECT_THAT(syntax.error().display(), ::testing::StartsWith("config error: Failed to parse " +
                                                              bad.string() + ": "));
  EXPECT_THAT(syntax.error().text(), HasSubstr("(line 1, column"));
}

// Half the credentials, or an empty one, is no reason to touch the file or the keyring.
TEST_F(ConfigFiles, IncompleteCredentialsLeaveFileAndKeyringAlone) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  const std::string cases[] = {
      "[broker]\nbase_url = \"https://u\"\nusername = \"alice\"\n",
      "[broker]\nbase_url = \"https://u\"\npassword = \"pw\"\n",
      "[broker]\nbase_url = \"https://u\"\nusername = \"alice\"\npassword = \"\"\n",
      "[broker]\nbase_url = \"https://u\"\nusername = \"\"\npassword = \"pw\"\n",
  };
  for (const std::string& text : cases) {
    const fs::path path = write("partial.toml", text);
    auto [config, errors] = load_capturing(path);
    ASSERT_TRUE(config.has_value()) << config.error().display();
    EXPECT_EQ(config->broker.username, std::nullopt);
    EXPECT_EQ(config->broker.password, std::nullopt);
    EXPECT_EQ(read(path), text);
    EXPECT_EQ(errors, "");
  }
  auto stored = get_entry("username")->get_secret();
  EXPECT_FALSE(stored.has_value());
}

TEST_F(ConfigFiles, CredentialsMoveIntoTheKeyringAndOutOfTheFile) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  const fs::path path = write("config.toml", kWithCredentials, fs::perms(0604));

  auto [config, errors] = load_capturing(path);
  ASSERT_TRUE(config.has_value()) << config.error().display();
  EXPECT_EQ(errors, "");
  EXPECT_EQ(config->broker.username, std::nullopt);
  EXPECT_EQ(config->broker.password, std::nullopt);
  EXPECT_EQ(config->account.id, "ACC-1");

  EXPECT_EQ(read(path), kRewritten);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0604));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "config.toml") << "a temporary file was left behind";
  }

  auto username = get_entry("username")->get_secret();
  ASSERT_TRUE(username.has_value()) << username.error().text();
  EXPECT_EQ(*username, "alice@example.com");
  auto password = get_entry("password")->get_secret();
  ASSERT_TRUE(password.has_value()) << password.error().text();
  EXPECT_EQ(*password, "s3cr\"et pass");
  // The common keyring tools find the same items.
  EXPECT_EQ(shell_output("secret-tool lookup service vellix username password"), "s3cr\"et pass");
  EXPECT_EQ(shell_output("secret-tool lookup service vellix username username"),
            "alice@example.com");
  EXPECT_THAT(shell_output("secret-tool search --all service vellix 2>&1"),
              HasSubstr("label = vellix login password"));

  // Loading the rewritten file again changes nothing and gives the same settings.
  auto [again, again_errors] = load_capturing(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *config);
  EXPECT_EQ(read(path), kRewritten);
  EXPECT_EQ(again_errors, "");
}

// Replacing a symbolic link by a file would leave the real file, credentials and all, behind.
TEST_F(ConfigFiles, RewriteGoesThroughASymbolicLink) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  fs::create_directories(dir_ / "dotfiles");
  const fs::path real = write("dotfiles/vellix.toml", kWithCredentials);
  const fs::path link = dir_ / "config.toml";
  fs::create_symlink(real, link);

  auto config = Config::load(link.string());
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), kRewritten);
}

// The store refuses the write: the file keeps its credentials, loading still succeeds, and a
// line says why, without the secrets.
TEST_F(ConfigFiles, UnreachableKeyringKeepsTheFileAndSaysWhy) {
  if (rerun_in_fresh_process(Keyring::none)) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
  const fs::path path = write("config.toml", kWithCredentials);

  auto [config, errors] = load_capturing(path);
  ASSERT_TRUE(config.has_value()) << config.error().display();
  EXPECT_EQ(config->broker.username, std::nullopt);
  EXPECT_EQ(config->broker.password, std::nullopt);
  EXPECT_EQ(read(path), kWithCredentials);
  EXPECT_THAT(errors, ::testing::StartsWith("[config] credential migration failed: Failed to save "
                                            "username to keyring: cannot reach the credential "
                                            "store: "));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_THAT(errors, Not(HasSubstr("alice")));
  EXPECT_THAT(errors, Not(HasSubstr("s3cr")));
}

// Reading from it afterwards names the lock rather than claiming nothing is stored.
TEST_F(ConfigFiles, LockedKeyringKeepsTheFileAndSaysWhy) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  ASSERT_TRUE(get_entry("password")->set_secret("older").has_value());
  // No one can answer an unlock prompt here, so the store refuses at once.
  ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path "
                        "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                        "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
            0);
  const fs::path path = write("config.toml", kWithCredentials, fs::perms(0600));

  auto [config, errors] = load_capturing(path);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(read(path), kWithCredentials);
  EXPECT_THAT(errors, ::testing::StartsWith(
                          "[config] credential migration failed: Failed to save username to "
                          "keyring: "));
  EXPECT_THAT(errors, Not(HasSubstr("alice")));

  auto locked_read = get_entry("password")->get_secret();
  ASSERT_FALSE(locked_read.has_value());
  EXPECT_EQ(locked_read.error().text(),
            "the secret for service \"vellix\" and user name \"password\" is in a locked "
            "keyring that was not unlocked");
}

// The keyring takes the secrets but the disk refuses the new file: the old one stays as it
// was, no temporary file is left, and the next run tries again.
TEST_F(ConfigFiles, FailedRewriteKeepsTheFileAndSaysWhy) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  const fs::path path = write("config.toml", kWithCredentials);
  // A file size limit of 0 makes every write of this process fail, even for root.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit no_bytes = saved;
  no_bytes.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &no_bytes), 0);
  auto [config, errors] = load_capturing(path);
  // The test's own report goes to a file too.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(read(path), kWithCredentials);
  EXPECT_EQ(errors, "[config] credential migration failed: Failed to write " + path.string() +
                        ": File too large\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_EQ(*get_entry("password")->get_secret(), "s3cr\"et pass");
}

// The rewrite after the move keeps every key of every table, [risk] among them.
TEST_F(ConfigFiles, CredentialMoveKeepsEveryKey) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  const std::string settings =
      "[tui]\nrefresh_ms = 50\nwatchlist = [\"AAPL\"]\nmax_order_value = 900\n"
      "[risk]\nmax_order_quantity = 100\nmax_order_value = 5000\nmax_position_quantity = 300\n"
      "max_position_value = 20000\nprice_band_percent = 3\nmax_open_orders = 4\n"
      "max_daily_loss = 1000\nwarn_daily_loss = 800\nflatten_on_daily_loss = true\n"
      "max_orders_per_second = 2\n";
  auto expected = parse_config_text(kWithCredentials + settings, "expected");
  ASSERT_TRUE(expected.has_value()) << expected.error().text();
  const fs::path path = write("config.toml", kWithCredentials + settings);

  auto [config, errors] = load_capturing(path);
  ASSERT_TRUE(config.has_value()) << config.error().display();
  EXPECT_EQ(errors, "");
  EXPECT_THAT(read(path), Not(HasSubstr("alice")));
  expected->broker.username.reset();
  expected->broker.password.reset();
  EXPECT_EQ(*config, *expected);
  auto again = Config::load(path.string());
  ASSERT_TRUE(again.has_value()) << again.error().display();
  EXPECT_EQ(*again, *expected);
  EXPECT_THAT(read(path), HasSubstr("\n[risk]\nmax_order_quantity = 100.0\nmax_order_value = 5000.0\n"
                                    "max_position_quantity = 300.0\nmax_position_value = 20000.0\n"
                                    "price_band_percent = 3.0\nmax_open_orders = 4\n"
                                    "max_daily_loss = 1000.0\nwarn_daily_loss = 800.0\n"
                                    "flatten_on_daily_loss = true\nmax_orders_per_second = 2.0\n\n"
                                    "[[hotkeys]]\n"));
}

// A refused file is refused before its credentials move: neither the keyring nor the file
// changes.
TEST_F(ConfigFiles, RefusalComesBeforeTheCredentialMove) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  const std::string plain_url = std::string(kWithCredentials).replace(
      kWithCredentials.find("https://dx.example"), 18, "127.0.0.1:8470");
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {plain_url, "invalid value for `broker.base_url`: expected an address that starts with "
                  "https:// or http:// and names a host (line 4, column 12)"},
      {kWithCredentials + "[tui]\nmax_order_quantiy = 100\n",
       "unknown key max_order_quantiy in [tui]; did you mean max_order_quantity? "
       "(line 14, column 1)"},
  };
  for (const auto& c : cases) {
    const fs::path path = write("config.toml", c.text);
    auto [config, errors] = load_capturing(path);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().text(), "Failed to parse " + path.string() + ": " + c.message);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(read(path), c.text);
  }
  EXPECT_FALSE(get_entry("username")->get_secret().has_value());
  EXPECT_FALSE(get_entry("password")->get_secret().has_value());
}

// Each warning is one "[config]" line, as the failed move's is; the file loads all the same.
TEST_F(ConfigFiles, WarningsAreConfigLines) {
  const fs::path path = write(
      "config.toml", "[broker]\nbase_url = \"http://dx.example\"\n[tui]\nthem = \"dark\"\n");
  auto [config, errors] = load_capturing(path);
  ASSERT_TRUE(config.has_value()) << config.error().display();
  EXPECT_EQ(config->broker.base_url, "http://dx.example");
  EXPECT_EQ(errors,
            "[config] base_url uses http:// to dx.example, which is not this machine: the login "
            "travels unencrypted; use https://\n"
            "[config] unknown key them in [tui]; did you mean theme?\n");
}

TEST_F(ConfigFiles, ParseFailureNeverRewritesTheFile) {
  if (rerun_in_fresh_process(Keyring::private_one)) return;
  const std::string text = kWithCredentials + "[tui]\nrefresh_ms = -5\n";
  const fs::path path = write("config.toml", text);
  auto config = Config::load(path.string());
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(read(path), text);
  EXPECT_FALSE(get_entry("password")->get_secret().has_value());
}

}  // namespace
}  // namespace vellix_core::config
