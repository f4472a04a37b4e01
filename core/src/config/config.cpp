// Config::load: find the file, read and check it, and move plain-text credentials into the
// system credential store.
#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/core.h>

#include "config/file_write.hpp"
#include "platform/keyring.hpp"
#include "base/utf8.hpp"

namespace vellix_core::config {
namespace {

constexpr std::string_view kService = "vellix";
// Far beyond any real config; stops a mistaken path such as /dev/zero from eating memory.
constexpr std::size_t kLargestConfigFile = 16 * 1024 * 1024;

std::string errno_text(int code) { return std::generic_category().message(code); }

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::config(errno_text(errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return Error::config(errno_text(code));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kLargestConfigFile) {
      ::close(fd);
      return Error::config("file is larger than 16 MiB");
    }
  }
  ::close(fd);
  if (!platform::is_valid_utf8(text)) return Error::config("stream did not contain valid UTF-8");
  return text;
}

// What a keyring manager shows for each entry.
std::string label_for(std::string_view user) {
  if (user == "username") return "vellix login user name";
  return fmt::format("vellix login {}", user);
}

// Moves the two secrets into the credential store, then rewrites `file` without them. Secrets
// first: should the rewrite fail, the file still holds them and the next run tries again.
Result<void> migrate_credentials(const std::filesystem::path& file, const Config& config,
                                 std::string_view username, std::string_view password) {
  auto user_entry = get_entry("username");
  if (!user_entry) {
    return Error::config(
        fmt::format("Failed to save username to keyring: {}", user_entry.error().text()),
        user_entry.error().cause());
  }
  if (auto saved = user_entry->set_secret(username); !saved) {
    return Error::config(
        fmt::format("Failed to save username to keyring: {}", saved.error().text()),
        saved.error().cause());
  }
  auto password_entry = get_entry("password");
  if (!password_entry) {
    return Error::config(
        fmt::format("Failed to save password to keyring: {}", password_entry.error().text()),
        password_entry.error().cause());
  }
  if (auto saved = password_entry->set_secret(password); !saved) {
    return Error::config(
        fmt::format("Failed to save password to keyring: {}", saved.error().text()),
        saved.error().cause());
  }

  // The file rewritten is always the one that was read, whatever bytes its name holds: any
  // other choice would overwrite a different file with this one's settings.
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      return Error::config(fmt::format("Failed to create config directory {}: {}",
                                       file.parent_path().string(), ec.message()),
                           Error::Cause::io);
    }
  }
  auto text = serialize_config(config);
  if (!text) {
    return Error::config(fmt::format("Failed to serialize config: {}", text.error().text()));
  }
  if (auto written = replace_file_contents(file, *text); !written) {
    return Error::config(
        fmt::format("Failed to write {}: {}", file.string(), written.error().text()),
        written.error().cause());
  }
  return ok();
}

}  // namespace

std::vector<HotkeyBinding> default_hotkeys() {
  return {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
}

Result<std::filesystem::path> default_config_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return Error::config("Cannot determine home directory");
  return std::filesystem::path(home) / ".config" / "vellix" / "config.toml";
}

namespace {

// The configuration file named, or the default one, read whole; `text` is absent when there
// is no such file.
struct ConfigFile {
  std::filesystem::path file;
  std::string shown;
  std::optional<std::string> text;
};

Result<ConfigFile> read_config_file(const std::optional<std::string>& path) {
  ConfigFile read;
  if (path) {
    read.file = *path;
  } else {
    auto fallback = default_config_path();
    if (!fallback) return std::move(fallback).error();
    read.file = std::move(*fallback);
  }
  read.shown = read.file.string();
  struct stat metadata {};
  if (::stat(read.file.c_str(), &metadata) != 0) return read;
  auto text = read_whole_file(read.file);
  if (!text) {
    return Error::config(fmt::format("Failed to read {}: {}", read.shown, text.error().text()));
  }
  read.text = std::move(*text);
  return read;
}

Error config_file_not_found(const std::string& shown) {
  return Error::config(
      fmt::format("Config file not found: {}. Copy config.example.toml to {}", shown, shown));
}

}  // namespace

Result<Config> Config::load(const std::optional<std::string>& path) {
  auto read = read_config_file(path);
  if (!read) return std::move(read).error();
  if (!read->text) return config_file_not_found(read->shown);
  const std::filesystem::path& file = read->file;

  auto parsed = parse_config_with_warnings(*read->text, read->shown);
  if (!parsed) return std::move(parsed).error();
  for (const std::string& warning : parsed->warnings) {
    std::fprintf(stderr, "[config] %s\n", warning.c_str());
  }
  Config config = std::move(parsed->config);

  std::optional<std::string> username = std::move(config.broker.username);
  std::optional<std::string> password = std::move(config.broker.password);
  config.broker.username.reset();
  config.broker.password.reset();

  if (username && password && !username->empty() && !password->empty()) {
    if (auto moved = migrate_credentials(file, config, *username, *password); !moved) {
      // Loading goes on with the file as it was, but the user learns why the credentials are
      // still in it. The message names the step, never the secrets.
      std::fprintf(stderr, "[config] credential migration failed: %s\n",
                   moved.error().text().c_str());
    }
  }
  return config;
}

Result<KeySettings> load_key_settings(const std::optional<std::string>& path) {
  auto read = read_config_file(path);
  if (!read) return std::move(read).error();
  if (!read->text) {
    // Only a file asked for by name must be there.
    if (!path) return KeySettings{};
    return config_file_not_found(read->shown);
  }
  return parse_key_settings_text(*read->text, read->shown);
}

Result<CredentialEntry> get_entry(std::string_view user) {
  if (user.empty()) return Error::config("a credential store entry needs a user name");
  return CredentialEntry(std::string(kService), std::string(user));
}

Result<std::string> CredentialEntry::get_secret() const {
  return platform::keyring::lookup_secret(service_, user_);
}

Result<void> CredentialEntry::set_secret(std::string_view secret) const {
  return platform::keyring::store_secret(service_, user_, label_for(user_), secret);
}

Result<void> CredentialEntry::delete_secret() const {
  return platform::keyring::clear_secret(service_, user_);
}

}  // namespace vellix_core::config
