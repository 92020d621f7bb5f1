#include "library/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "library/posix_calls.h"
#include "library/posix_file_state.h"
#include "library/temporary_file_cleanup.h"
#include "plorvex/collection.h"

namespace plorvex {

namespace {

constexpr const char* temporary_prefix = ".quelvix-";
constexpr size_t copy_block_size = 1 << 16;

[[noreturn]] void fail(int error_number, const std::string& doing = {}) {
  const std::error_code code(error_number, std::generic_category());
  if (doing.empty()) throw std::system_error(code);
  throw std::system_error(code, doing);
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The permission bits a new file gets.
mode_t new_file_mode(int folder_fd) { return static_cast<mode_t>(0666 & ~current_umask(folder_fd)); }

void write_all(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

// Where the old file's extended attributes are read: its open descriptor, or its name.
struct AttributeSource {
  int fd;
  const std::string& path;
  ssize_t list(char* buffer, size_t size) const {
    return fd >= 0 ? list_attributes(fd, buffer, size) : list_attributes_of_name(path.c_str(), buffer, size);
  }
  ssize_t get(const char* name, void* value, size_t size) const {
    return fd >= 0 ? get_attribute(fd, name, value, size)
                   : get_attribute_of_name(path.c_str(), name, value, size);
  }
};

std::vector<std::string> xattr_names(const AttributeSource& from) {
  std::vector<char> buffer;
  for (;;) {
    const ssize_t size = from.list(nullptr, 0);
    if (size <= 0) return {};
    buffer.resize(static_cast<size_t>(size));
    const ssize_t got = from.list(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return {};
  }
  std::vector<std::string> names;
  for (size_t at = 0; at < buffer.size();) {
    names.emplace_back(buffer.data() + at);
    at += names.back().size() + 1;
  }
  return names;
}

ssize_t list_fd_xattrs(int fd, std::vector<char>& buffer) {
  const ssize_t size = list_attributes(fd, nullptr, 0);
  if (size <= 0) return size;
  buffer.resize(static_cast<size_t>(size));
  return list_attributes(fd, buffer.data(), buffer.size());
}

// Extended attributes (access control lists among them) of the old file on the new one, and
// none that the folder's defaults gave the new one beyond those. The attributes the caller
// may not set are left out, as a copy by the caller would leave them.
void copy_xattrs(const AttributeSource& from, int to) {
  const std::vector<std::string> names = xattr_names(from);
  std::vector<char> inherited;
  const ssize_t inherited_size = list_fd_xattrs(to, inherited);
  for (ssize_t at = 0; at < inherited_size;) {
    const std::string name(inherited.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    bool wanted = false;
    for (const std::string& n : names) wanted = wanted || n == name;
    if (!wanted) remove_attribute(to, name.c_str());
  }
  std::vector<char> value;
  for (const std::string& name : names) {
    const ssize_t size = from.get(name.c_str(), nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = from.get(name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    set_attribute(to, name.c_str(), value.data(), static_cast<size_t>(got));
  }
}

// A name for the temporary file beside the target that nothing uses yet (or may soon).
std::string fresh_name(int letters_count) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string name = temporary_prefix;
  for (int i = 0; i < letters_count; ++i) name += letters[random() % (sizeof letters - 1)];
  return name;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file named through a symbolic link that points nowhere yet is created where the
// link points, so the link stays a link (as writing through it would have done).
std::string dangling_link_target(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    char link[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), link, sizeof link - 1);
    if (n < 0) return current;
    const std::string to(link, static_cast<size_t>(n));
    current = to.front() == '/' ? to : directory_of(current) + "/" + to;
  }
  fail(ELOOP);
}

}  // namespace

namespace {

// What name in the open folder is, a symbolic link not followed; nothing when it cannot be
// looked at.
std::optional<FileState> state_in_folder(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return file_state_of(st);
}

FileReplacement::Original original_of(const struct stat& st) {
  const timespec accessed = access_time(st), modified = modification_time(st);
  return {st.st_mode & 07777u, st.st_uid,       st.st_gid,       accessed.tv_sec,
          accessed.tv_nsec,    modified.tv_sec, modified.tv_nsec};
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target, TemporaryKind kind) {
  struct stat st {};
  std::string resolved_target;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) throw std::system_error(ReplacementRefusal::not_a_regular_file);
    if (st.st_nlink > 1) throw std::system_error(ReplacementRefusal::several_hard_links);
    // Replacing a file must not need more rights than writing into it would.
    if (::access(target.c_str(), W_OK) != 0) fail(errno);
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr) fail(errno);
    resolved_target = resolved;
    target_exists_ = true;
    original_ = original_of(st);
  } else if (errno == ENOENT) {
    resolved_target = dangling_link_target(target);
  } else {
    fail(errno);
  }
  folder_ = directory_of(resolved_target);
  name_ = base_name(resolved_target);
  folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) fail(errno, "can't create a temporary file in folder " + folder_);
  own_folder_fd_ = true;
  open_temporary(kind);
}

FileReplacement::FileReplacement(int folder_fd, const std::string& folder_path, const std::string& name,
                                 int source_fd, const FileState& source, TemporaryKind kind)
    : folder_(folder_path), name_(name), folder_fd_(folder_fd), source_fd_(source_fd) {
  if (!source.regular) throw std::system_error(ReplacementRefusal::not_a_regular_file);
  if (source.links > 1) throw std::system_error(ReplacementRefusal::several_hard_links);
  // Replacing a file must not need more rights than writing into it would. (Whether the
  // name still holds the file read is checked before the rename.)
  if (::faccessat(folder_fd_, name_.c_str(), W_OK, 0) != 0) {
    if (errno == ENOENT) throw std::system_error(ReplacementRefusal::changed_during_run);
    fail(errno);
  }
  // The attributes carried over are the open file's; a change of them since it was read
  // changes its state, which the rename then refuses.
  struct stat attributes {};
  if (::fstat(source_fd_, &attributes) != 0) fail(errno);
  target_exists_ = true;
  original_ = original_of(attributes);
  expected_ = source;
  open_temporary(kind);
}

void FileReplacement::open_temporary(TemporaryKind kind) {
  if (kind == TemporaryKind::unnamed_if_possible) {
#ifdef O_TMPFILE
    fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
#else
    errno = EOPNOTSUPP;  // no unnamed files on this system
#endif
    // Only a file system without unnamed files makes the named kind worth a try.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      fail(errno, "can't create a temporary file in folder " + folder_);
    }
  }
  open_named();
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !named_.empty()) ::unlinkat(folder_fd_, named_.c_str(), 0);
  forget_temporary_file(cleanup_slot_);
  if (own_folder_fd_) ::close(folder_fd_);
}

// A new name beside the target, remembered for removal on a signal before it exists.
void FileReplacement::remember_name(const std::string& name) {
  named_ = name;
  const std::string full = folder_ + (folder_.back() == '/' ? "" : "/") + name;
  cleanup_slot_ = remember_temporary_file(full.c_str());
}

void FileReplacement::forget_name() {
  named_.clear();
  forget_temporary_file(cleanup_slot_);
  cleanup_slot_ = -1;
}

void FileReplacement::open_named() {
  for (int attempt = 0;; ++attempt) {
    remember_name(fresh_name(6));
    const int fd =
        ::openat(folder_fd_, named_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = fd;
      break;
    }
    const int error = errno;
    forget_name();
    if (error != EEXIST || attempt == 8) fail(error, "can't create a temporary file in folder " + folder_);
  }
  if (::fchmod(fd_, 0600) != 0) fail(errno);
}

void FileReplacement::write(const uint8_t* bytes, size_t size) { write_all(fd_, bytes, size); }

// Owner and group first (changing them clears set-user-ID bits and file capabilities), then
// the attributes, the permission bits and last the times.
void FileReplacement::apply_attributes(int fd) const {
  if (!target_exists_) {
    if (::fchmod(fd, new_file_mode(folder_fd_)) != 0) fail(errno);
    return;
  }
  struct stat now {};
  if (::fstat(fd, &now) != 0) fail(errno);
  bool owner_kept = now.st_uid == original_.uid;
  bool group_kept = now.st_gid == original_.gid;
  if (!owner_kept || !group_kept) {
    if (::fchown(fd, original_.uid, original_.gid) == 0) {
      owner_kept = group_kept = true;
    } else if (!group_kept && ::fchown(fd, static_cast<uid_t>(-1), original_.gid) == 0) {
      group_kept = true;
    }
  }
  const std::string target = folder_ + "/" + name_;
  copy_xattrs({source_fd_, target}, fd);
  if (::fchmod(fd, replaced_file_mode(original_.mode, owner_kept, group_kept)) != 0) fail(errno);
  // time_t and the nanoseconds' long are 32 bits wide on some platforms.
  const timespec times[2] = {{static_cast<time_t>(original_.atime_s), static_cast<long>(original_.atime_ns)},
                             {static_cast<time_t>(original_.mtime_s), static_cast<long>(original_.mtime_ns)}};
  if (::futimens(fd, times) != 0) fail(errno);
}

void FileReplacement::check_unchanged() const {
  if (!expected_) return;
  const std::optional<FileState> now = state_in_folder(folder_fd_, name_);
  if (!now) {
    if (errno == ENOENT) throw std::system_error(ReplacementRefusal::changed_during_run);
    fail(errno);
  }
  if (!now->same_state(*expected_)) throw std::system_error(ReplacementRefusal::changed_during_run);
}

void FileReplacement::commit() {
  apply_attributes(fd_);
  if (flush_to_drive(fd_) != 0) fail(errno);
  if (named_.empty()) {
    put_unnamed_in_place();
  } else {
    const TerminationWindow window;
    check_unchanged();
    rename_named_in_place();
  }
  committed_ = true;
  ::fsync(folder_fd_);  // some file systems cannot sync a folder; the rename has happened all the same
}

// When the target must still be the file read, the new file and the target swap names and
// what came out is looked at: a file someone saved under the name after check_unchanged()
// goes back, so no moment between the check and the rename can undo a save. Where names
// cannot be swapped, a rename replaces the target.
void FileReplacement::rename_named_in_place() {
  if (expected_) {
    if (exchange_names(folder_fd_, named_.c_str(), name_.c_str()) == 0) return settle_exchange();
    if (errno != ENOTSUP) fail(errno, "can't rename the temporary file");
  }
  if (::renameat(folder_fd_, named_.c_str(), folder_fd_, name_.c_str()) != 0)
    fail(errno, "can't rename the temporary file");
  forget_name();
}

// named_ holds what the target held until the swap.
void FileReplacement::settle_exchange() {
  if (holds_read_file(named_)) {
    ::unlinkat(folder_fd_, named_.c_str(), 0);
    forget_name();
    return;
  }
  // Another file came out: it goes back under its name, and the new file is dropped. If a
  // third program put yet another file under the name meanwhile, that one is swapped back
  // too, and the file it replaced stays under the temporary name: nothing is removed that
  // is not the new file.
  const std::string came_out = named_;
  forget_name();  // from here on, named_ may hold another program's file
  if (exchange_names(folder_fd_, came_out.c_str(), name_.c_str()) != 0)
    fail(errno, "can't put back the file saved during the run");
  if (holds_new_file(came_out)) {
    ::unlinkat(folder_fd_, came_out.c_str(), 0);
  } else {
    exchange_names(folder_fd_, came_out.c_str(), name_.c_str());
  }
  throw std::system_error(ReplacementRefusal::changed_during_run);
}

// Renaming changes a file's change time, so the file read is told by identity, size and
// modification time here.
bool FileReplacement::holds_read_file(const std::string& name) const {
  const std::optional<FileState> state = state_in_folder(folder_fd_, name);
  return state && state->same_file(*expected_) && state->size == expected_->size &&
         state->modified_ns == expected_->modified_ns;
}

bool FileReplacement::holds_new_file(const std::string& name) const {
  const std::optional<FileState> state = state_in_folder(folder_fd_, name);
  const std::optional<FileState> written = state_of_descriptor(fd_);
  return state && written && state->same_file(*written);
}

// An unnamed file gets a name by a link through /proc; a new target can take that name at
// once, an existing one is replaced by a rename from a fresh name beside it. Signals wait
// from the link to the rename, so that none leaves the complete file under its fresh name.
void FileReplacement::put_unnamed_in_place() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const TerminationWindow window;
  check_unchanged();
  if (!target_exists_) {
    if (::linkat(AT_FDCWD, self.c_str(), folder_fd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EEXIST && errno != ENOENT) fail(errno, "can't link the new file in");
    if (errno == ENOENT) return copy_into_named();  // no /proc
  }
  for (int attempt = 0;; ++attempt) {
    remember_name(fresh_name(12));
    if (::linkat(AT_FDCWD, self.c_str(), folder_fd_, named_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    const int error = errno;
    forget_name();
    if (error == ENOENT) return copy_into_named();
    if (error != EEXIST || attempt == 8) fail(error, "can't link the new file in");
  }
  rename_named_in_place();
}

// Without /proc an unnamed file cannot be linked in: its bytes go into a named one instead.
void FileReplacement::copy_into_named() {
  const int unnamed = fd_;
  fd_ = -1;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{unnamed};
  open_named();
  std::vector<uint8_t> block(copy_block_size);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(unnamed, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(errno);
    if (got == 0) break;
    write_all(fd_, block.data(), static_cast<size_t>(got));
    at += got;
  }
  apply_attributes(fd_);
  if (flush_to_drive(fd_) != 0) fail(errno);
  check_unchanged();
  rename_named_in_place();
}

}  // namespace plorvex
