#pragma once

// Replacing a file, or creating one, so that a failure or a power loss at any moment leaves
// either the old file or the complete new one. The new bytes go into a temporary file in the
// target's folder that nobody else may read; when complete it is flushed to disk, given the
// old file's permission bits, owner and group (where the caller may set them), extended
// attributes and access and modification times, and renamed over the target; then the
// folder is flushed. On Linux the temporary file has no name until it is complete, so even a
// killed run leaves nothing behind; a named one is removed on SIGINT, SIGTERM and SIGHUP.

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace plorvex {

// Why a replacement is refused although the system would allow it.
enum class ReplacementRefusal {
  several_hard_links = 1,  // replacing the file would split its links
  not_a_regular_file = 2,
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
  // Discards the temporary file unless commit() has put it in place.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The temporary file, open for reading and writing.
  int descriptor() const { return fd_; }
  void write(const uint8_t* bytes, size_t size);
  // Carries the old file's attributes over, flushes, renames, flushes the folder.
  void commit();

 private:
  void open_named();
  void apply_attributes(int fd) const;
  void put_unnamed_in_place();
  void copy_into_named();
  void rename_named_in_place();

  std::string target_;  // symbolic links resolved
  std::string folder_;
  bool target_exists_ = false;
  struct Original {
    unsigned mode = 0;
    unsigned uid = 0, gid = 0;
    int64_t atime_s = 0, atime_ns = 0, mtime_s = 0, mtime_ns = 0;
  } original_;
  int fd_ = -1;
  std::string named_path_;  // empty while the temporary file has no name
  int cleanup_slot_ = -1;
  bool committed_ = false;
};

}  // namespace plorvex

template <>
struct std::is_error_code_enum<plorvex::ReplacementRefusal> : std::true_type {};
