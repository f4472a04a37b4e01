#include "risk/state_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace vellix_core::risk {

namespace {

constexpr std::string_view kHeaderStart = "vellix daily loss state ";
constexpr std::string_view kHeader = "vellix daily loss state 1";
constexpr std::string_view kLocked = "locked";
constexpr std::string_view kFlattenStarted = "flatten started";
// Far more than a few records ever take: anything longer is not our file.
constexpr std::size_t kLargestFile = 64 * 1024;

std::string system_reason(int error) { return std::strerror(error); }

Error io_error(const std::filesystem::path& path, std::string_view what, int error) {
  return Error::io(fmt::format("cannot {} {}: {}", what, path.string(), system_reason(error)));
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::optional<std::int64_t> parse_seconds(std::string_view text) {
  std::int64_t value = 0;
  const auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<StateRecord> parse_record(std::string_view line) {
  const std::vector<std::string_view> fields = split_tabs(line);
  StateRecord record;
  if (fields.size() == 4 && fields[0] == kLocked) {
    const auto until = parse_seconds(fields[1]);
    if (!until || fields[2].empty() || fields[3].empty()) return std::nullopt;
    record.kind = StateRecord::Kind::locked;
    record.lock = LossLock{std::string(fields[3]), std::string(fields[2]), *until};
    return record;
  }
  if (fields.size() == 3 && fields[0] == kFlattenStarted) {
    const auto until = parse_seconds(fields[1]);
    const auto at = parse_seconds(fields[2]);
    if (!until || !at) return std::nullopt;
    record.kind = StateRecord::Kind::flatten_started;
    record.lock.until_unix = *until;
    record.at_unix = *at;
    return record;
  }
  return std::nullopt;
}

// Tabs and line ends would split a record; the texts we write have none, but a reason is
// kept to one field whatever it holds.
std::string one_field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return field;
}

bool plain_file_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string file_name_part(std::string_view text) {
  std::string part;
  for (char c : text) {
    if (plain_file_char(c)) {
      part += c;
    } else {
      part += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return part;
}

std::filesystem::path lock_path_of(const std::filesystem::path& path) {
  return std::filesystem::path(path.string() + ".lock");
}

// Creates each missing folder of `folder` for this user only.
Result<void> make_folders(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return io_error(built, "create the folder", errno);
    struct stat info {};
    if (::stat(built.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      return io_error(built, "create the folder", ENOTDIR);
    }
  }
  return ok();
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

Result<void> write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return io_error(path, "write", errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok();
}

// Writes `text` to a new file beside `path` and renames it over `path`, so a reader sees the
// old file or the new one, never a part.
Result<void> replace_file(const std::filesystem::path& path, std::string_view text) {
  std::string temp = path.string() + ".XXXXXX";
  // mkstemp creates the file with mode 0600.
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return io_error(path, "write", errno);
  auto written = write_all(fd.get(), text, temp);
  if (written && ::fchmod(fd.get(), 0600) != 0) written = io_error(temp, "set the mode of", errno);
  if (written && ::fsync(fd.get()) != 0) written = io_error(temp, "write", errno);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = io_error(path, "replace", errno);
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  // The rename itself is kept by syncing the folder; a failure there loses nothing already read.
  Fd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return ok();
}

}  // namespace

std::string state_text(const std::vector<StateRecord>& records) {
  std::string text(kHeader);
  text += '\n';
  for (const StateRecord& record : records) {
    switch (record.kind) {
      case StateRecord::Kind::locked:
        text += fmt::format("{}\t{}\t{}\t{}\n", kLocked, record.lock.until_unix,
                            one_field(record.lock.until), one_field(record.lock.reason));
        break;
      case StateRecord::Kind::flatten_started:
        text += fmt::format("{}\t{}\t{}\n", kFlattenStarted, record.lock.until_unix, record.at_unix);
        break;
    }
  }
  return text;
}

StateRead parse_state_text(std::string_view text) {
  StateRead read;
  read.exists = true;
  const std::size_t header_end = text.find('\n');
  const std::string_view header = text.substr(0, header_end);
  if (header != kHeader) {
    if (header.substr(0, kHeaderStart.size()) == kHeaderStart && header_end != std::string_view::npos) {
      read.damage = fmt::format("is from another version ({})", header.substr(kHeaderStart.size()));
    } else if (text.empty() || (header_end == std::string_view::npos &&
                                kHeader.substr(0, header.size()) == header)) {
      read.damage = "is truncated";
    } else {
      read.damage = "is not a daily loss state file";
    }
    return read;
  }
  std::size_t start = header_end + 1;
  for (std::size_t line_number = 2; start < text.size(); ++line_number) {
    const std::size_t end = text.find('\n', start);
    // Every record ends with a line end: one without lost its end.
    if (end == std::string_view::npos) {
      read.damage = "is truncated";
      return read;
    }
    auto record = parse_record(text.substr(start, end - start));
    if (!record) {
      read.damage = fmt::format("has a damaged record on line {}", line_number);
      return read;
    }
    read.records.push_back(std::move(*record));
    start = end + 1;
  }
  return read;
}

Result<std::filesystem::path> state_file_path(std::string_view broker, std::string_view account_id) {
  std::filesystem::path base;
  const char* state_home = std::getenv("XDG_STATE_HOME");
  // XDG_STATE_HOME must be absolute; a relative one is ignored, as the XDG base directories say.
  if (state_home != nullptr && state_home[0] == '/') {
    base = state_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      return Error::io("cannot find the daily loss state folder: neither XDG_STATE_HOME nor HOME is set");
    }
    base = std::filesystem::path(home) / ".local" / "state";
  }
  return base / "vellix" /
         fmt::format("daily-loss-{}-{}.state", file_name_part(broker), file_name_part(account_id));
}

StateFile::StateFile(std::filesystem::path path) : path_(std::move(path)) {}

StateRead StateFile::read() const {
  StateRead read;
  Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) {
      // The lock file stays once a state file was written: without it nothing was lost.
      struct stat lock_info {};
      if (::stat(lock_path_of(path_).c_str(), &lock_info) == 0) {
        read.damage = "is missing (it was written before)";
      }
      return read;
    }
    read.exists = true;
    read.damage = fmt::format("cannot be read ({})", system_reason(error));
    return read;
  }
  std::string text;
  char buffer[4096];
  while (text.size() <= kLargestFile) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      read.exists = true;
      read.damage = fmt::format("cannot be read ({})", system_reason(errno));
      return read;
    }
    if (got == 0) return parse_state_text(text);
    text.append(buffer, static_cast<std::size_t>(got));
  }
  read.exists = true;
  read.damage = "is not a daily loss state file (it is too large)";
  return read;
}

FileStamp StateFile::stamp() const {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return stamp;
}

Result<bool> StateFile::update(
    const std::function<bool(const StateRead& before, std::vector<StateRecord>& records)>& change) {
  VX_TRY(make_folders(path_.parent_path()));
  const std::filesystem::path lock_path = lock_path_of(path_);
  struct stat lock_info {};
  const bool first_write = ::stat(lock_path.c_str(), &lock_info) != 0;
  // The lock file is never replaced, so every program locks the same file.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return io_error(lock_path, "open", errno);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return io_error(lock_path, "lock", errno);
  }
  StateRead before = read();
  // The lock file made just now is not one a lost state file left behind.
  if (first_write && !before.exists) before.damage.reset();
  std::vector<StateRecord> records = before.records;
  if (!change(before, records)) return false;
  VX_TRY(replace_file(path_, state_text(records)));
  // Closing the lock file's descriptor on return releases the lock.
  return true;
}

}  // namespace vellix_core::risk
