#pragma once

// Rewriting files in place, one at a time or a whole collection: the selection of files,
// the safe replacement of each, and the report. The tool's -inplace mode, the Python module
// and the cluster runner all use these, so a file is treated the same way everywhere.

#include <cstdint>
#include <string>
#include <vector>

#include "plorvex/rewrite.h"

namespace plorvex {

enum class FileStatus {
  rewritten,  // replaced by its smaller or requested rewrite
  kept,       // left as it was: the rewrite was not smaller
  skipped,    // left as it was for a reason (damaged data, several hard links, ...)
  failed,     // an error: not a JPEG, unreadable, unsupported, a codec error
};

struct FileOutcome {
  std::string path;
  bool is_folder = false;  // a folder the walk could not read (failed)
  FileStatus status = FileStatus::failed;
  uint64_t size_before = 0;
  uint64_t size_after = 0;  // what the file holds (or would hold, in a dry run) afterwards
  bool had_warnings = false;
  // Of the saving, the bytes the JPEG images after the primary picture gave (negative when
  // a transform made them larger).
  int64_t secondary_bytes_saved = 0;
  std::string reason;                 // skipped: why; failed: the message
  std::vector<std::string> messages;  // the codec's warnings, in order
  bool dry_run = false;               // the outcome of a dry run: nothing was replaced
};

// A file a collection run takes: its name, and how many leading bytes of it name the folder
// given (the walk's start, whose own symbolic links are the caller's choice), or npos for a
// file named itself.
struct SelectedFile {
  std::string path;
  size_t tree_length = std::string::npos;
  uint64_t size = 0;  // its size when it was selected, to schedule the largest first
};

// The positions in files from the largest file to the smallest (equal sizes in their order):
// the order in which a run of several jobs at once starts them, so that no large file
// starts last and runs alone at the end.
std::vector<size_t> largest_first(const std::vector<SelectedFile>& files);

// The files named, in order; with recursive, directories are walked (sorted by name) and
// files ending in .jpg, .jpeg, .jpe or .jfif (any case) are taken, without following
// symbolic links met in the walk. A name that cannot be used becomes a failed outcome in
// problems; symbolic links met in the walk, and FIFOs, devices and sockets with such a name,
// become skipped ones (with the reason), and a folder that cannot be read a failed one.
std::vector<SelectedFile> select_files(const std::vector<std::string>& names, bool recursive,
                                       std::vector<FileOutcome>& problems);

// Rewrites one file in place with every safety rule of replacement (temporary file in the
// same folder, fsync, owner, mode, times and extended attributes carried over; damaged or
// multiply linked files left alone). Without options.copy, every marker is kept. No folder
// below the first tree_length bytes of path, nor the file itself, is followed as a symbolic
// link; a FIFO is refused without waiting on it; an input above 16 times the memory limit
// is not read. A file that changed between being read and being replaced (another program
// saved it) is left as it is now: skipped, "changed during the run: left unchanged", and
// counted like a damaged file. dry_run does everything but the replacement.
FileOutcome rewrite_file_in_place(const std::string& path, const RewriteOptions& options, bool dry_run,
                                  size_t tree_length = std::string::npos);

// Rewrites path into target (which replace_file replaces or creates); without options.copy,
// comments are kept. An input above 16 times the memory limit is not read. When target is
// path itself, a damaged input is left unchanged (skipped, "damaged data (N warnings), left
// unchanged"), and so is one that another program changed during the run (skipped, "changed
// during the run: left unchanged"). Every other problem is a failed outcome. dry_run does
// everything but writing.
FileOutcome rewrite_file_into(const std::string& path, const std::string& target,
                              const RewriteOptions& options, bool dry_run);

// Replaces (or creates) target with bytes under the same safety rules; throws
// std::system_error naming the reason when it cannot.
void replace_file(const std::string& target, const std::vector<uint8_t>& bytes);

// A file name as the report prints it, so that no name can split a line or send a command to
// a terminal: a backslash becomes "\\" (on Windows, where it separates folders, it stays),
// and each byte of a control character (U+0000 to U+001F, U+007F to U+009F) or of anything
// that is not valid UTF-8 becomes "\xHH" (two lower-case hexadecimal digits); every other
// character stands as it is.
std::string printable_name(const std::string& name);

// One line of the report, without newline: "photos/a.jpg  910087 -> 894230  -1.7%",
// "photos/b.jpg  kept", "photos/c.jpg  skipped: <reason>", "photos/d.jpg  error: <message>";
// the name as printable_name() gives it; a dry run's "would rewrite 910087 -> 894230  -1.7%"
// and "would keep".
std::string format_report_line(const FileOutcome& outcome);

struct CollectionSummary {
  uint64_t rewritten = 0, kept = 0, skipped = 0, failed = 0;
  uint64_t folders_failed = 0;  // folders that could not be read (no file counted for them)
  uint64_t bytes_before = 0, bytes_after = 0;
  bool any_warnings = false;
  bool dry_run = false;  // a dry run's summary: set by a dry run's outcome, or by the caller
  double wall_seconds = 0;
  void add(const FileOutcome& outcome);
};

// The final line: files rewritten, kept, skipped, failed (and folders that could not be
// read); bytes before and after; the percentage saved, or how much the total grew (a dry
// run's "would be rewritten", "would be kept", "would save" and "would grow"); wall time.
std::string format_summary(const CollectionSummary& summary);

// Exit status of a collection run: 1 if any file or folder failed, else 2 if any file had
// warnings or changed during the run, else 0.
int collection_exit_status(const CollectionSummary& summary);

}  // namespace plorvex
