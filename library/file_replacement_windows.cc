// The replacement on Windows: a named temporary file beside the target, shared with nobody
// while it is written (but deletable, so that a console's Ctrl+C can remove it), given the
// old file's times, flushed, closed and put in place by ReplaceFileW, which keeps the old
// file's attributes, owner, access control list and creation time; a new target is moved
// into place. Both write through to the disk.

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <random>

#include "library/file_replacement.h"
#include "library/temporary_file_cleanup.h"
#include "library/windows_calls.h"

namespace plorvex {

namespace {

constexpr const char* temporary_prefix = ".quelvix-";

// An empty doing leaves the system's reason as the whole message; otherwise the text passed in
// precedes it.
[[noreturn]] void fail(int error_number, const std::string& doing = {}) {
  const std::error_code code(error_number, std::generic_category());
  if (doing.empty()) throw std::system_error(code);
  throw std::system_error(code, doing);
}

[[noreturn]] void fail_last_error(const std::string& doing = {}) { fail(errno_of_last_error(), doing); }

size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

// The separator stays where it is the root: "C:\a.jpg" gives "C:\", because "C:" alone would mean
// the current folder of that drive. "C:\x\a.jpg" gives "C:\x", and a bare "a.jpg" gives ".".
std::string directory_of(const std::string& path) {
  const size_t slash = last_separator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const size_t slash = last_separator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds a separator only where one is missing: "C:\" and "a.jpg" give "C:\a.jpg", "." gives
// ".\a.jpg". An empty folder gives the name alone.
std::string joined(const std::string& folder, const std::string& name) {
  const char last = folder.empty() ? '/' : folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "\\" + name;
}

// Six letters out of 36 make about 2.2 billion names. Nothing here checks that a name is free;
// open_named() finds that out by creating the file.
std::string fresh_name(int letters_count) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // names ignore case
  std::random_device random;
  std::string name = temporary_prefix;
  for (int i = 0; i < letters_count; ++i) name += letters[random() % (sizeof letters - 1)];
  return name;
}

// The descriptor still owns the handle, so callers must not pass it to CloseHandle.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

constexpr int64_t ns_per_s = 1000000000;

// Splits each time into whole seconds and a remainder. Division truncates toward zero, so a time
// 1.5 s before 1970 becomes -1 s and -500000000 ns, which file_time() adds up to the same moment
// again.
FileReplacement::Original times_of(HANDLE handle) {
  FILETIME accessed{}, written{};
  if (!GetFileTime(handle, nullptr, &accessed, &written)) fail_last_error();
  const auto since_1970 = [](const FILETIME& time) {
    // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 is
    // undefined.
    return unix_nanoseconds(static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime));
  };
  FileReplacement::Original original;
  const int64_t accessed_ns = since_1970(accessed), written_ns = since_1970(written);
  original.atime_s = accessed_ns / ns_per_s;
  original.atime_ns = accessed_ns % ns_per_s;
  original.mtime_s = written_ns / ns_per_s;
  original.mtime_ns = written_ns % ns_per_s;
  return original;
}

// The inverse of times_of() for one time: the low 32 bits go into the first field and the high 32
// bits into the second, so 0x100000002 becomes {2, 1}.
FILETIME file_time(int64_t seconds, int64_t nanoseconds) {
  const int64_t windows_time = windows_time_of(seconds * ns_per_s + nanoseconds);
  return {static_cast<DWORD>(windows_time), static_cast<DWORD>(static_cast<uint64_t>(windows_time) >> 32)};
}

void write_all(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    // _write returns its count as an int, so a step must stay below 2 GiB. At 1 GiB a step, 2.5
    // GiB takes at least three calls.
    const unsigned step = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
    const int done = _write(fd, bytes, step);
    if (done < 0) fail(errno);
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target, TemporaryKind kind) {
  folder_ = directory_of(target);
  name_ = base_name(target);
  if (const std::optional<FileState> state = state_of_path(target)) {
    if (!state->regular) throw std::system_error(ReplacementRefusal::not_a_regular_file);
    if (state->links > 1) throw std::system_error(ReplacementRefusal::several_hard_links);
    // Replacing a file must not need more rights than writing into it would.
    const DWORD attributes = GetFileAttributesW(wide_name(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) fail(EACCES);
    const HANDLE old = CreateFileW(wide_name(target).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE) fail_last_error();
    // The raw handle has no owner that would close it, so it is closed here before the exception
    // goes on.
    try {
      original_ = times_of(old);
    } catch (...) {
      CloseHandle(old);
      throw;
    }
    CloseHandle(old);
    target_exists_ = true;
  } else if (errno != ENOENT) {
    fail(errno);
  }
  open_temporary(kind);
}

// The file is addressed by its joined path throughout, and folder_fd is only stored; neither
// descriptor is closed here.
FileReplacement::FileReplacement(int folder_fd, const std::string& folder_path, const std::string& name,
                                 int source_fd, const FileState& source, TemporaryKind kind)
    : folder_(folder_path), name_(name), folder_fd_(folder_fd), source_fd_(source_fd) {
  if (!source.regular) throw std::system_error(ReplacementRefusal::not_a_regular_file);
  if (source.links > 1) throw std::system_error(ReplacementRefusal::several_hard_links);
  const DWORD attributes = GetFileAttributesW(wide_name(joined(folder_, name_)).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (errno_of_last_error() == ENOENT) throw std::system_error(ReplacementRefusal::changed_during_run);
    fail(errno);
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) fail(EACCES);
  // Read through the caller's open file, so the times belong to the file that was read even if the
  // name has since passed to another.
  original_ = times_of(handle_of(source_fd_));
  target_exists_ = true;
  // Turns on the comparison in check_unchanged(), which does nothing without an expected state.
  expected_ = source;
  open_temporary(kind);
}

void FileReplacement::open_temporary(TemporaryKind) { open_named(); }

// The descriptor is closed before the delete, since a deleted file's name can linger while a
// handle is open. The cleanup slot is given up last, so the file stays registered until the delete
// has been tried.
FileReplacement::~FileReplacement() {
  if (fd_ >= 0) _close(fd_);
  if (!committed_ && !named_.empty()) DeleteFileW(wide_name(joined(folder_, named_)).c_str());
  forget_temporary_file(cleanup_slot_);
}

// Must run before the file is created, or an interruption just after creation would find no name
// to remove.
void FileReplacement::remember_name(const std::string& name) {
  named_ = name;
  cleanup_slot_ = remember_temporary_file(joined(folder_, name).c_str());
}

void FileReplacement::forget_name() {
  named_.clear();
  forget_temporary_file(cleanup_slot_);
  cleanup_slot_ = -1;
}

// Tries up to nine names, and only a name already taken leads to another try. CREATE_NEW fails on
// an existing file, so another program's file is never opened or emptied.
void FileReplacement::open_named() {
  for (int attempt = 0;; ++attempt) {
    remember_name(fresh_name(6));
    const HANDLE handle =
        CreateFileW(wide_name(joined(folder_, named_)).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      // On success the descriptor owns the handle, and _close releases both. Binary mode matters:
      // text mode would write each 0x0A byte as 0x0D 0x0A and ruin image data.
      fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY | _O_NOINHERIT);
      if (fd_ < 0) {
        CloseHandle(handle);
        fail(EMFILE);
      }
      return;
    }
    // Taken before forget_name(), whose calls could change the last error.
    const int error = errno_of_last_error();
    forget_name();
    if (error != EEXIST || attempt == 8) fail(error, "can't create a temporary file in folder " + folder_);
  }
}

void FileReplacement::write(const uint8_t* bytes, size_t size) { write_all(fd_, bytes, size); }

// The old file's access and modification times; the rest ReplaceFileW carries over.
void FileReplacement::apply_attributes(int fd) const {
  if (!target_exists_) return;
  const FILETIME accessed = file_time(original_.atime_s, original_.atime_ns);
  const FILETIME written = file_time(original_.mtime_s, original_.mtime_ns);
  // Has to follow the last write, which would itself move the modification time. The null leaves
  // the creation time alone.
  if (!SetFileTime(handle_of(fd), nullptr, &accessed, &written)) fail_last_error();
}

void FileReplacement::check_unchanged() const {
  if (!expected_) return;
  const std::optional<FileState> now = state_of_path(joined(folder_, name_));
  if (!now) {
    if (errno == ENOENT) throw std::system_error(ReplacementRefusal::changed_during_run);
    fail(errno);
  }
  if (!now->same_state(*expected_)) throw std::system_error(ReplacementRefusal::changed_during_run);
}

void FileReplacement::commit() {
  apply_attributes(fd_);
  if (!FlushFileBuffers(handle_of(fd_))) fail_last_error();
  // ReplaceFileW opens the new file itself: no handle of ours may be left on it.
  _close(fd_);
  // Keeps the destructor from closing the descriptor twice should a later step throw. From here on
  // write() and descriptor() are no longer usable.
  fd_ = -1;
  const TerminationWindow window;
  check_unchanged();
  rename_named_in_place();
  // Reached only after a successful rename. If an earlier step throws, named_ is still set and the
  // destructor deletes the temporary file.
  committed_ = true;
}

void FileReplacement::rename_named_in_place() {
  const std::wstring target = wide_name(joined(folder_, name_));
  const std::wstring temporary = wide_name(joined(folder_, named_));
  bool done = false;
  // ReplaceFileW needs an existing file to replace, so a new target takes the plain move below.
  if (target_exists_) {
    done = ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr);
    // Where the old file's attributes cannot be carried over (some network shares), the new
    // file takes its place as it is.
    if (!done && GetLastError() != ERROR_UNABLE_TO_REMOVE_REPLACED &&
        GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      done =
          MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
  } else {
    done = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  // The error reported is that of the call that ran last: the fallback move if it was tried, else
  // ReplaceFileW.
  if (!done) fail_last_error("can't rename the temporary file");
  // The temporary name is vacant now; keeping it registered could delete a file created under it
  // later.
  forget_name();
}

}  // namespace plorvex
