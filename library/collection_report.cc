// The report of a collection run: one line per file, the summary and the exit status.

#include <cinttypes>
#include <cstdio>

#include "plorvex/collection.h"

namespace plorvex {

namespace {

// A change in tenths of a percent of before, rounded half away from zero: "-1.7%", "+0.4%".
std::string percent_change(uint64_t before, uint64_t after) {
  // There is no percentage of zero, and the division below needs a nonzero divisor.
  if (before == 0) return "";
  // The sizes are unsigned, so the smaller is taken from the larger and the direction kept apart;
  // a negative difference would wrap round.
  const bool smaller = after < before;
  const uint64_t change = smaller ? before - after : after - before;
  // Computes twice the tenths, then adds one and halves to round. From 1000 to 983 bytes: 17 *
  // 2000 / 1000 = 34, and (34 + 1) / 2 = 17 tenths, shown as "-1.7%".
  const uint64_t tenths = (change * 2000 / before + 1) / 2;
  char text[32];
  // The sign follows the change, not the rounded figure: one byte less in a million gives "-0.0%",
  // while equal sizes give "0.0%".
  std::snprintf(text, sizeof text, "%s%" PRIu64 ".%" PRIu64 "%%",
                change == 0 ? ""
                : smaller   ? "-"
                            : "+",
                tenths / 10, tenths % 10);
  return text;
}

// " (secondary images: -1234 bytes)" when the images after the primary changed size.
std::string secondary_change(const FileOutcome& outcome) {
  if (outcome.secondary_bytes_saved == 0) return "";
  // Savings count down and changes count up, so the sign flips: 1234 saved reads "-1234", -50
  // saved reads "+50". to_string supplies the minus itself.
  const int64_t change = -outcome.secondary_bytes_saved;
  return std::string(" (secondary images: ") + (change > 0 ? "+" : "") + std::to_string(change) + " bytes)";
}

}  // namespace

std::string format_report_line(const FileOutcome& outcome) {
  const std::string path = printable_name(outcome.path);
  switch (outcome.status) {
    case FileStatus::rewritten:
      return path + (outcome.dry_run ? "  would rewrite " : "  ") + std::to_string(outcome.size_before) +
             " -> " + std::to_string(outcome.size_after) + "  " +
             percent_change(outcome.size_before, outcome.size_after) + secondary_change(outcome);
    case FileStatus::kept:
      return path + (outcome.dry_run ? "  would keep" : "  kept");
    case FileStatus::skipped:
      return path + "  skipped: " + outcome.reason;
    case FileStatus::failed:
      break;
  }
  return path + "  error: " + outcome.reason;
}

void CollectionSummary::add(const FileOutcome& outcome) {
  // A folder adds to its own counter only; its sizes and flags stay out of the totals for files.
  if (outcome.is_folder) {
    ++folders_failed;
    return;
  }
  switch (outcome.status) {
    case FileStatus::rewritten:
      ++rewritten;
      break;
    case FileStatus::kept:
      ++kept;
      break;
    case FileStatus::skipped:
      ++skipped;
      break;
    case FileStatus::failed:
      ++failed;
      break;
  }
  bytes_before += outcome.size_before;
  // A file not rewritten counts with its old size on both sides, so it adds no change. In a dry
  // run, a rewritten one counts with the size it would have.
  bytes_after += outcome.status == FileStatus::rewritten ? outcome.size_after : outcome.size_before;
  any_warnings = any_warnings || outcome.had_warnings;
  dry_run = dry_run || outcome.dry_run;
}

std::string format_summary(const CollectionSummary& s) {
  const uint64_t files = s.rewritten + s.kept + s.skipped + s.failed;
  const bool grew = s.bytes_after > s.bytes_before;
  const uint64_t change = grew ? s.bytes_after - s.bytes_before : s.bytes_before - s.bytes_after;
  // Rounded as in percent_change: 3000 to 2000 bytes gives 1000 * 2000 / 3000 = 666, then 667 / 2
  // = 333 tenths, or 33.3%. Empty totals give 0.
  const uint64_t tenths = s.bytes_before == 0 ? 0 : (change * 2000 / s.bytes_before + 1) / 2;
  char folders[64] = "";
  if (s.folders_failed != 0) {
    std::snprintf(folders, sizeof folders, ", %" PRIu64 " %s unreadable", s.folders_failed,
                  s.folders_failed == 1 ? "folder" : "folders");
  }
  // A dry run changed nothing: its summary says what the run would do.
  char change_text[64];
  // Equal totals are not growth, so they read "0.0% saved".
  if (grew) {
    std::snprintf(change_text, sizeof change_text, "%s %" PRIu64 ".%" PRIu64 "%%",
                  s.dry_run ? "would grow" : "grew", tenths / 10, tenths % 10);
  } else if (s.dry_run) {
    std::snprintf(change_text, sizeof change_text, "would save %" PRIu64 ".%" PRIu64 "%%", tenths / 10,
                  tenths % 10);
  } else {
    std::snprintf(change_text, sizeof change_text, "%" PRIu64 ".%" PRIu64 "%% saved", tenths / 10,
                  tenths % 10);
  }
  const char* would = s.dry_run ? "would be " : "";
  char text[384];
  std::snprintf(text, sizeof text,
                "%" PRIu64 " %s: %" PRIu64 " %srewritten, %" PRIu64 " %skept, %" PRIu64 " skipped, %" PRIu64
                " failed%s; %" PRIu64 " -> %" PRIu64 " bytes, %s; %.1f s",
                files, files == 1 ? "file" : "files", s.rewritten, would, s.kept, would, s.skipped, s.failed,
                folders, s.bytes_before, s.bytes_after, change_text, s.wall_seconds);
  return text;
}

int collection_exit_status(const CollectionSummary& summary) {
  // Failures outrank warnings: a run with both returns 1, and 2 means warnings alone.
  if (summary.failed != 0 || summary.folders_failed != 0) return 1;
  return summary.any_warnings ? 2 : 0;
}

}  // namespace plorvex
