#pragma once

// Replacing a file, or creating one, so that a failure or a power loss at any moment leaves
// either the old file or the complete new one. The new bytes go into a temporary file in the
// target's folder that nobody else may read; when complete it is flushed to disk, given the
// old file's permission bits, owner and group (where the caller may set them), extended
// attributes and access and modification times, and renamed over the target; then the
// folder is flushed. On Linux the temporary file has no name until it is complete; it is then
// linked under a fresh name and renamed over the target with SIGINT, SIGTERM, SIGHUP and
// SIGPIPE held back, so only SIGKILL between those two calls can leave it behind (as a
// complete ".quelvix-XXXXXXXXXXXX"). A named temporary file is removed on those signals.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "library/file_state.h"

namespace plorvex {

// Why a replacement is refused although the system would allow it.
enum class ReplacementRefusal {
  several_hard_links = 1,  // replacing the file would split its links
  not_a_regular_file = 2,
  changed_during_run = 3,  // the name no longer holds what was read from it
};
const std::error_category& replacement_category();
std::error_code make_error_code(ReplacementRefusal refusal);

// The permission bits the new file is given: the old file's, less the set-user-ID and
// set-group-ID bits unless the new file has both the old owner and the old group.
unsigned replaced_file_mode(unsigned original_mode, bool owner_kept, bool group_kept);

enum class TemporaryKind {
  unnamed_if_possible,  // O_TMPFILE where the file system has it, else a named file
  named,                // always a named file (".quelvix-XXXXXX" beside the target)
};

// One replacement in progress. Every failure throws std::system_error whose text gives the
// system's reason (and what was being done, where the reason alone would mislead).
class FileReplacement {
 public:
  // A symbolic link is followed: the file it points at is replaced, the link stays.
  explicit FileReplacement(const std::string& target,
                           TemporaryKind kind = TemporaryKind::unnamed_if_possible);
  // Replaces the file name in the open folder folder_fd (which folder_path names, for
  // messages and the removal on a signal) that is open as source_fd and was as read when
  // source described it; never follows a symbolic link. The descriptors stay the caller's.
  FileReplacement(int folder_fd, const std::string& folder_path, const std::string& name, int source_fd,
                  const FileState& source, TemporaryKind kind = TemporaryKind::unnamed_if_possible);
  // Discards the temporary file unless commit() has put it in place.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The temporary file, open for reading and writing.
  int descriptor() const { return fd_; }
  void write(const uint8_t* bytes, size_t size);
  // commit() then refuses (ReplacementRefusal::changed_during_run) unless the target is still
  // the file read (device and inode), with the same size, modification and change time.
  void expect_unchanged(const FileState& read) { expected_ = read; }
  // Carries the old file's attributes over, flushes, renames, flushes the folder.
  void commit();

 public:
  struct Original {
    unsigned mode = 0;
    unsigned uid = 0, gid = 0;
    int64_t atime_s = 0, atime_ns = 0, mtime_s = 0, mtime_ns = 0;
  };

 private:
  void open_temporary(TemporaryKind kind);
  void open_named();
  void remember_name(const std::string& name);
  void forget_name();
  void check_unchanged() const;
  void apply_attributes(int fd) const;
  void put_unnamed_in_place();
  void copy_into_named();
  void rename_named_in_place();
  void settle_exchange();
  bool holds_read_file(const std::string& name) const;
  bool holds_new_file(const std::string& name) const;

  std::string folder_;  // symbolic links resolved
  std::string name_;    // of the target, in folder_
  int folder_fd_ = -1;
  bool own_folder_fd_ = false;
  int source_fd_ = -1;  // the old file, when the caller has it open
  std::optional<FileState> expected_;
  bool target_exists_ = false;
  Original original_;
  int fd_ = -1;
  std::string named_;  // in folder_; empty while the temporary file has no name
  int cleanup_slot_ = -1;
  bool committed_ = false;
};

}  // namespace plorvex

template <>
struct std::is_error_code_enum<plorvex::ReplacementRefusal> : std::true_type {};
