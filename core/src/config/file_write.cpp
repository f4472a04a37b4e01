// Crash-safe rewrite of the config file: temporary file, fsync, rename, fsync of the folder.
#include "config/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace vellix_core::config {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error::config(errno_text(errno), Error::Cause::io);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok();
}

// The temporary file, removed again unless it has been renamed into place.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& beside) {
    const std::filesystem::path folder =
        beside.has_parent_path() ? beside.parent_path() : std::filesystem::path(".");
    std::string pattern =
        (folder / ("." + beside.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) name_.assign(name.data());
    else error_ = errno;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  int open_error() const { return error_; }
  const std::string& name() const { return name_; }

  // close() can report a failed write-back, so it is checked rather than left to the destructor.
  Result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Error::config(errno_text(errno), Error::Cause::io);
    return ok();
  }
  void keep() { name_.clear(); }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string name_;
};

void sync_folder(const std::filesystem::path& file) {
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is already visible; this only hurries it to disk, so a failure changes nothing.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view text) {
  // Renaming over a symbolic link would replace the link and leave the real file as it was.
  std::error_code ec;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    target = std::filesystem::canonical(path, ec);
    if (ec) return Error::config(ec.message(), Error::Cause::io);
  }

  struct stat original {};
  const bool existed = ::stat(target.c_str(), &original) == 0;

  TempFile temp(target);
  if (temp.fd() < 0) return Error::config(errno_text(temp.open_error()), Error::Cause::io);
  VX_TRY(write_all(temp.fd(), text));
  if (existed && (original.st_uid != ::geteuid() || original.st_gid != ::getegid())) {
    // Only a privileged process may give the file back to its owner; otherwise it stays ours.
    [[maybe_unused]] const int ignored = ::fchown(temp.fd(), original.st_uid, original.st_gid);
  }
  // mkostemp creates the file 0600; the rewrite must not loosen or tighten what the user chose.
  const mode_t mode = existed ? (original.st_mode & 07777) : 0600;
  if (::fchmod(temp.fd(), mode) != 0) return Error::config(errno_text(errno), Error::Cause::io);
  if (::fsync(temp.fd()) != 0) return Error::config(errno_text(errno), Error::Cause::io);
  VX_TRY(temp.close());
  if (::rename(temp.name().c_str(), target.c_str()) != 0) return Error::config(errno_text(errno), Error::Cause::io);
  temp.keep();
  sync_folder(target);
  return ok();
}

}  // namespace vellix_core::config
