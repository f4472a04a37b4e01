// The daily loss lock's state file: one small text file per broker and account under
// $XDG_STATE_HOME/vellix/, mode 0600, replaced whole (temp file + rename) under a file lock.
//
//   vellix daily loss state 1
//   locked<TAB>1798779600<TAB>2027-01-01 00:00 New York time<TAB>the day's loss 1,012.50 has ...
//   flatten started<TAB>1798779600<TAB>1798750000
//
// Each record names the end of the New York day it belongs to, so one of an earlier day is
// seen as such. A reader takes records up to the first it cannot read and says why it stopped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "risk/day_loss.hpp"

namespace vellix_core::risk {

struct StateRecord {
  enum class Kind { locked, flatten_started };
  Kind kind = Kind::locked;
  // locked: the whole lock; flatten started: only until_unix, the day it belongs to.
  LossLock lock;
  // flatten started: when.
  std::int64_t at_unix = 0;

  friend bool operator==(const StateRecord&, const StateRecord&) = default;
};

struct StateRead {
  bool exists = false;
  // The records that could be read, in the file's order.
  std::vector<StateRecord> records;
  // Why the file, or its rest, could not be read: "is truncated", "is from another version
  // (...)", "cannot be read (Permission denied)"... Nothing when all of it was read.
  std::optional<std::string> damage;
};

// The file's text for `records`, and the records of a text.
[[nodiscard]] std::string state_text(const std::vector<StateRecord>& records);
[[nodiscard]] StateRead parse_state_text(std::string_view text);

// $XDG_STATE_HOME/vellix/daily-loss-{broker}-{account}.state ($HOME/.local/state when
// XDG_STATE_HOME is unset, empty or relative). Characters of the account id other than
// letters, digits, '-', '_' and '.' are written as %XX. Error::io without a home folder.
[[nodiscard]] Result<std::filesystem::path> state_file_path(std::string_view broker,
                                                            std::string_view account_id);

// What tells one version of the file from the next without reading it.
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class StateFile {
 public:
  explicit StateFile(std::filesystem::path path);

  const std::filesystem::path& path() const noexcept { return path_; }

  // The file as it is now. Needs no lock: it is only ever replaced whole.
  [[nodiscard]] StateRead read() const;
  [[nodiscard]] FileStamp stamp() const;

  // Under the exclusive file lock, so no other program reads then writes in between: reads
  // the file, lets `change` edit its readable records, and writes them back when `change`
  // returns true. Gives whether it wrote. Creates the folder (0700) and the lock file beside
  // the state file. Error::io naming the path and the system's reason.
  [[nodiscard]] Result<bool> update(
      const std::function<bool(const StateRead& before, std::vector<StateRecord>& records)>& change);

 private:
  std::filesystem::path path_;
};

}  // namespace vellix_core::risk
