// The report of a collection run: one line per file, the summary and the exit status.

#include <cinttypes>
#include <cstdio>

#include "plorvex/collection.h"

namespace plorvex {

namespace {

// A change in tenths of a percent of before, rounded half away from zero: "-1.7%", "+0.4%".
std::string percent_change(uint64_t before, uint64_t after) {
  if (before == 0) return "";
  const bool smaller = after < before;
  const uint64_t change = smaller ? before - after : after - before;
  const uint64_t tenths = (change * 2000 / before + 1) / 2;
  char text[32];
  std::snprintf(text, sizeof text, "%s%" PRIu64 ".%" PRIu64 "%%",
                change == 0 ? ""
                : smaller   ? "-"
                            : "+",
                tenths / 10, tenths % 10);
  return text;
}

}  // namespace

std::string format_report_line(const FileOutcome& outcome) {
  switch (outcome.status) {
    case FileStatus::rewritten:
      return outcome.path + (outcome.dry_run ? "  would rewrite " : "  ") +
             std::to_string(outcome.size_before) + " -> " + std::to_string(outcome.size_after) + "  " +
             percent_change(outcome.size_before, outcome.size_after);
    case FileStatus::kept:
      return outcome.path + (outcome.dry_run ? "  would keep" : "  kept");
    case FileStatus::skipped:
      return outcome.path + "  skipped: " + outcome.reason;
    case FileStatus::failed:
      break;
  }
  return outcome.path + "  error: " + outcome.reason;
}

void CollectionSummary::add(const FileOutcome& outcome) {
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
  bytes_after += outcome.status == FileStatus::rewritten ? outcome.size_after : outcome.size_before;
  any_warnings = any_warnings || outcome.had_warnings;
  dry_run = dry_run || outcome.dry_run;
}

std::string format_summary(const CollectionSummary& s) {
  const uint64_t files = s.rewritten + s.kept + s.skipped + s.failed;
  const uint64_t saved = s.bytes_before > s.bytes_after ? s.bytes_before - s.bytes_after : 0;
  const uint64_t tenths = s.bytes_before == 0 ? 0 : (saved * 2000 / s.bytes_before + 1) / 2;
  // A dry run changed nothing: its summary says what the run would do.
  const char* would = s.dry_run ? "would be " : "";
  char text[320];
  std::snprintf(text, sizeof text,
                "%" PRIu64 " %s: %" PRIu64 " %srewritten, %" PRIu64 " %skept, %" PRIu64 " skipped, %" PRIu64
                " failed; %" PRIu64 " -> %" PRIu64 " bytes, %s%" PRIu64 ".%" PRIu64 "%%%s; %.1f s",
                files, files == 1 ? "file" : "files", s.rewritten, would, s.kept, would, s.skipped, s.failed,
                s.bytes_before, s.bytes_after, s.dry_run ? "would save " : "", tenths / 10, tenths % 10,
                s.dry_run ? "" : " saved", s.wall_seconds);
  return text;
}

int collection_exit_status(const CollectionSummary& summary) {
  if (summary.failed != 0) return 1;
  return summary.any_warnings ? 2 : 0;
}

}  // namespace plorvex
