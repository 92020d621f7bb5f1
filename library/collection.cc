// One file of a collection rewritten in place: open, read, rewrite, decide, replace.

#include "plorvex/collection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "library/damaged_input.h"
#include "library/file_in_place.h"
#include "library/file_reading.h"
#include "library/file_replacement.h"
#include "library/in_place_file.h"
#include "library/input_limit.h"
#include "library/option_request.h"
#include "library/regular_input.h"

namespace plorvex {

FileOutcome rewrite_file_in_place(const std::string& path, const RewriteOptions& options, bool dry_run,
                                  size_t tree_length) {
  return rewrite_file_in_place(path, options, dry_run, tree_length, nullptr);
}

FileOutcome rewrite_file_in_place(const std::string& path, const RewriteOptions& options, bool dry_run,
                                  size_t tree_length, ProcessorShare* processor_share) {
  InPlaceRequest request;
  request.dry_run = dry_run;
  request.tree_length = tree_length;
  request.memory_limit = memory_limit_bytes(options);
  return rewrite_file_in_place_with(
      path, request,
      [&](const std::vector<uint8_t>& input, const std::function<void(const std::string&)>& on_message) {
        // A copy, since the caller's options are const and the callback set below differs from
        // theirs.
        RewriteOptions own = options;
        // A file rewritten in place is the user's only copy: its metadata stays unless asked.
        own.copy = options.copy.value_or(MarkerCopy::all);
        // Each line goes first to the outcome's messages, through on_message, and then to the
        // caller's own callback. The lambda refers to locals of this call, so it must not be used
        // after the rewrite returns.
        own.on_message = [&](const std::string& message) {
          on_message(message);
          if (options.on_message) options.on_message(message);
        };
        return rewrite_sharing(input.data(), input.size(), own, processor_share);
      });
}

FileOutcome rewrite_file_in_place_with(const std::string& path, const InPlaceRequest& request,
                                       const RewriteBytes& rewrite_bytes) {
  FileOutcome outcome;
  outcome.path = path;
  outcome.dry_run = request.dry_run;
  // The helpers fill the one shared outcome and return a copy of it, so each early exit is a
  // single return statement. They set size_after to size_before because the file keeps its bytes,
  // which also undoes the output size stored further down.
  auto failed = [&](const std::string& reason) {
    outcome.status = FileStatus::failed;
    outcome.reason = reason;
    outcome.size_after = outcome.size_before;
    return outcome;
  };
  auto skipped = [&](const std::string& reason) {
    outcome.status = FileStatus::skipped;
    outcome.reason = reason;
    outcome.size_after = outcome.size_before;
    return outcome;
  };
  // Another program's save between the read and the replacement is the user's newest work.
  auto changed = [&] {
    // Counted as a warning, so that collection_exit_status gives 2 for a run in which nothing
    // failed.
    outcome.had_warnings = true;
    return skipped("changed during the run: left unchanged");
  };

  std::unique_ptr<InPlaceFile> file;
  try {
    // Declared outside the try block because the reading, the check for changes and the
    // replacement all go through this one object.
    file = std::make_unique<InPlaceFile>(path, request.tree_length);
  } catch (const InPlaceSkip& skip) {
    return skipped(skip.what());
  } catch (const std::system_error& error) {
    return failed(std::strerror(error.code().value()));
  }
  outcome.size_before = static_cast<uint64_t>(file->opened().size);
  if (const std::string reason = file->why_not_replaceable(); !reason.empty()) return skipped(reason);

  std::vector<uint8_t> input;
  RewriteResult result;
  try {
    switch (read_regular_input(file->descriptor(), outcome.size_before, request.memory_limit, input)) {
      case RegularInput::over_limit:
        return failed("memory allocation failure: " + input_over_limit_reason(request.memory_limit));
      case RegularInput::failed:
        return failed(std::strerror(errno));
      case RegularInput::read:
        break;
    }
    result = rewrite_bytes(input, [&](const std::string& message) { outcome.messages.push_back(message); });
  } catch (const SecondaryImageMismatch& error) {
    // Skipped rather than failed, so this alone does not turn the exit status into 1.
    return skipped(error.what());
  } catch (const RewriteError& error) {
    return failed(error.what());
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  }
  if (request.before_replacing) request.before_replacing();

  // Tested before the kept case, so a damaged file is reported as skipped even when the output
  // equals the input.
  if (result.warning_count != 0) {
    outcome.had_warnings = true;
    return skipped(damaged_data_reason(result.warning_count));
  }
  if (input.size() != outcome.size_before) return changed();  // it shrank while being read
  // A rewrite of the input's own size gains nothing; the file stays untouched.
  if (result.input_kept || result.output == input ||
      (result.input_suffices && result.output.size() == input.size())) {
    // With input_suffices set, a 5000-byte output for a 5000-byte input ends here even if its
    // bytes differ; without it, that output would go on to be written.
    outcome.status = FileStatus::kept;
    outcome.size_after = outcome.size_before;
    return outcome;
  }
  outcome.size_after = result.output.size();
  outcome.secondary_bytes_saved = result.secondary_bytes_saved;
  if (request.dry_run) {
    // A dry run creates no replacement that could refuse, so it asks for itself and reports a
    // changed file as a real run would.
    if (!file->unchanged()) return changed();
  } else {
    try {
      const std::unique_ptr<FileReplacement> replacement = file->replacement();
      replacement->write(result.output.data(), result.output.size());
      replacement->commit();
    } catch (const std::system_error& error) {
      // The refusal arrives as a system_error just as an I/O failure does, so its code is compared
      // before the rest is reported as failed.
      if (error.code() == ReplacementRefusal::changed_during_run) return changed();
      return failed(std::string("can't replace the file: ") + error.what());
    }
  }
  outcome.status = FileStatus::rewritten;
  return outcome;
}

}  // namespace plorvex
