/*
 * Opens a file by walking down from the tree's folder, one directory descriptor at a time, and
 * records the state of what was opened. The folder's and the file's descriptors are then held
 * until destruction. The later checks look the name up relative to the held folder, so renaming a
 * folder above it does not lead them elsewhere.
 */
#include "library/in_place_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "library/in_place_path.h"
#include "library/posix_file_state.h"

namespace plorvex {

namespace {

[[noreturn]] void fail(int error_number) { throw std::system_error(error_number, std::generic_category()); }

// Closes its descriptor when the constructor throws, since ~InPlaceFile does not run for an object
// that was never completed.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int held = fd;
    fd = -1;
    return held;
  }
};

}  // namespace

InPlaceFile::InPlaceFile(const std::string& path, size_t tree_length) {
  const InPlacePath split = split_in_place_path(path, tree_length, "/");
  if (split.name.empty()) throw InPlaceSkip("not a regular file");
  name_ = split.name;
  folder_path_ = split.tree;
  // The tree is at least ".", so back() has a character to read.
  for (const std::string& part : split.folders)
    folder_path_ += (folder_path_.back() == '/' ? "" : "/") + part;

  Descriptor folder{::open(split.tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) fail(errno);
  for (const std::string& part : split.folders) {
    Descriptor below{::openat(folder.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    // A folder of the walk that is now a link (or no folder) is no longer the one walked.
    if (below.fd < 0 && (errno == ELOOP || errno == ENOTDIR))
      throw InPlaceSkip("changed during the run: left unchanged");
    if (below.fd < 0) fail(errno);
    // After the swap, below holds the parent and closes it at the end of this turn.
    std::swap(folder.fd, below.fd);
  }

  struct stat st {};
  // Checked by name first, so that a device is refused without being opened; the fstat below
  // checks again what was really opened.
  if (::fstatat(folder.fd, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(errno);
  if (S_ISLNK(st.st_mode)) throw InPlaceSkip("symbolic link, not followed");
  if (!S_ISREG(st.st_mode)) throw InPlaceSkip("not a regular file");
  // Not blocking: a FIFO put in its place since is opened at once, and then refused.
  Descriptor file{::openat(folder.fd, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0 && errno == ELOOP) throw InPlaceSkip("symbolic link, not followed");
  struct stat opened {};
  if (file.fd < 0 || ::fstat(file.fd, &opened) != 0) fail(errno);
  opened_ = file_state_of(opened);
  if (!opened_.regular) throw InPlaceSkip("not a regular file");
  // Only the open needed O_NONBLOCK; reads through fd_ then block as usual.
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  folder_fd_ = folder.release();
  fd_ = file.release();
}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) ::close(fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

std::string InPlaceFile::why_not_replaceable() const {
  // A rename changes one name: with 2 links, the other would keep the old contents.
  if (opened_.links > 1) return std::to_string(opened_.links) + " hard links, which replacing it would split";
  if (::faccessat(folder_fd_, name_.c_str(), W_OK, 0) != 0)
    return std::string("not writable (") + std::strerror(errno) + ")";
  if (::faccessat(folder_fd_, ".", W_OK, 0) != 0) return "folder not writable";
  return {};
}

bool InPlaceFile::unchanged() const {
  struct stat now {};
  // A link put in its place counts as changed even when it points to the same file, because the
  // link's own inode is compared.
  return ::fstatat(folder_fd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         file_state_of(now).same_state(opened_);
}

std::unique_ptr<FileReplacement> InPlaceFile::replacement() const {
  return std::make_unique<FileReplacement>(folder_fd_, folder_path_, name_, fd_, opened_);
}

}  // namespace plorvex
