// One file rewritten into another: read, rewrite, replace (or create) the target.

#include <cerrno>
#include <optional>

#include "library/damaged_input.h"
#include "library/file_reading.h"
#include "library/file_replacement.h"
#include "library/input_limit.h"
#include "library/regular_input.h"
#include "plorvex/collection.h"

namespace plorvex {

namespace {

// Closes the file on each way out of the block, a throw included; a negative fd from a failed open
// is left alone.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close_descriptor(fd);
  }
};

// The exception's text joins doing with the system's message for error_number, and
// rewrite_file_into turns it into the outcome's reason.
[[noreturn]] void fail(int error_number, const std::string& doing) {
  throw std::system_error(error_number, std::generic_category(), doing);
}

// The whole file, stopping (as a failed allocation) above input_limit_factor times limit.
std::vector<uint8_t> read_bounded(int fd, const std::string& path, uint64_t limit) {
  std::vector<uint8_t> bytes;
  constexpr size_t step = 1 << 16;
  for (;;) {
    const size_t held = bytes.size();
    // Tested before each read, so the bytes held can pass the bound by at most one step of 65536.
    // A limit of 0 means no bound.
    if (limit != 0 && held > limit * input_limit_factor)
      throw std::runtime_error("memory allocation failure: " + input_over_limit_reason(limit));
    bytes.resize(held + step);
    const int64_t got = read_some(fd, bytes.data() + held, step);
    if (got < 0 && errno == EINTR) {
      // Drops the unused room before retrying; otherwise held would count bytes that were never
      // read.
      bytes.resize(held);
      continue;
    }
    if (got < 0) fail(errno, "can't read " + path);
    bytes.resize(held + static_cast<size_t>(got));
    // Only a count of zero ends the loop, since a pipe may return fewer bytes than asked while
    // more are to come.
    if (got == 0) return bytes;
  }
}

}  // namespace

FileOutcome rewrite_file_into(const std::string& path, const std::string& target,
                              const RewriteOptions& options, bool dry_run) {
  FileOutcome outcome;
  outcome.path = path;
  outcome.dry_run = dry_run;
  try {
    const Descriptor file{open_for_reading(path)};
    std::optional<FileState> opened;
    // The descriptor is tested first, so state_of_descriptor is not called with a negative one.
    if (file.fd < 0 || !(opened = state_of_descriptor(file.fd))) fail(errno, "can't open " + path);
    // The target named the file read: a save by another program since is not overwritten.
    std::optional<FileState> replaced_input;
    const std::optional<FileState> target_state = state_of_path(target);
    // Compares the files' states rather than the names, so two spellings of one path can still
    // match.
    if (target_state && target_state->same_file(*opened)) replaced_input = opened;
    const uint64_t limit = memory_limit_bytes(options);
    std::vector<uint8_t> input;
    if (opened->regular) {
      outcome.size_before = opened->size;
      switch (read_regular_input(file.fd, outcome.size_before, limit, input)) {
        case RegularInput::over_limit:
          throw std::runtime_error("memory allocation failure: " + input_over_limit_reason(limit));
        case RegularInput::failed:
          fail(errno, "can't read " + path);
        case RegularInput::read:
          break;
      }
    } else {  // a pipe's size is known once it has been read
      input = read_bounded(file.fd, path, limit);
      outcome.size_before = input.size();
    }
    RewriteResult result = rewrite(input, options);
    // Only the messages are moved out; the output is still needed for the write below.
    outcome.messages = std::move(result.messages);
    outcome.had_warnings = result.warning_count != 0;
    outcome.size_after = result.output.size();
    outcome.secondary_bytes_saved = result.secondary_bytes_saved;
    // With a separate target the output is written despite warnings, because the input file keeps
    // its bytes.
    if (replaced_input && outcome.had_warnings) {  // the damaged input is the target: it stays
      outcome.status = FileStatus::skipped;
      outcome.reason = damaged_data_reason(result.warning_count);
      outcome.size_after = outcome.size_before;
      return outcome;
    }
    if (!dry_run) {
      FileReplacement replacement(target);
      if (replaced_input) replacement.expect_unchanged(*replaced_input);
      replacement.write(result.output.data(), result.output.size());
      replacement.commit();
    }
    // Outside a dry run, the target has been written by now even when the input was kept, so kept
    // here describes the content and not an untouched target.
    outcome.status = result.input_kept ? FileStatus::kept : FileStatus::rewritten;
  } catch (const std::system_error& error) {
    if (error.code() == ReplacementRefusal::changed_during_run) {
      outcome.status = FileStatus::skipped;
      outcome.had_warnings = true;
      outcome.reason = "changed during the run: left unchanged";
      // Undoes the output size stored after the rewrite, as the file was not replaced.
      outcome.size_after = outcome.size_before;
    } else {
      outcome.reason = error.what();
    }
  } catch (const std::exception& error) {
    outcome.reason = error.what();
  }
  return outcome;
}

}  // namespace plorvex
