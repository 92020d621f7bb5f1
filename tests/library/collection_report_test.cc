// The report's lines and the final summary of a collection run.

#include <gtest/gtest.h>

#include "plorvex/collection.h"

namespace plorvex::test {
namespace {

TEST(CollectionReport, SummaryCountsFilesInWords) {
  FileOutcome rewritten;
  rewritten.path = "a.jpg";
  rewritten.status = FileStatus::rewritten;
  rewritten.size_before = 1000;
  rewritten.size_after = 900;
  CollectionSummary summary;
  summary.add(rewritten);
  EXPECT_EQ(format_summary(summary),
            "1 file: 1 rewritten, 0 kept, 0 skipped, 0 failed; 1000 -> 900 bytes, 10.0% saved; 0.0 s");
  FileOutcome failed;
  failed.path = "b.jpg";
  failed.reason = "Not a JPEG file: starts with 0x00 0x00";
  failed.size_before = 10;
  summary.add(failed);
  EXPECT_EQ(format_summary(summary),
            "2 files: 1 rewritten, 0 kept, 0 skipped, 1 failed; 1010 -> 910 bytes, 9.9% saved; 0.0 s");
  EXPECT_EQ(collection_exit_status(summary), 1);
  EXPECT_EQ(format_report_line(failed), "b.jpg  error: Not a JPEG file: starts with 0x00 0x00");
}

// A dry run replaced nothing: each line and the summary say what the run would do.
TEST(CollectionReport, DryRunSaysWhatItWouldDo) {
  FileOutcome rewritten;
  rewritten.path = "a.jpg";
  rewritten.status = FileStatus::rewritten;
  rewritten.size_before = 1000;
  rewritten.size_after = 900;
  rewritten.dry_run = true;
  FileOutcome kept = rewritten;
  kept.path = "b.jpg";
  kept.status = FileStatus::kept;
  kept.size_after = 1000;
  EXPECT_EQ(format_report_line(rewritten), "a.jpg  would rewrite 1000 -> 900  -10.0%");
  EXPECT_EQ(format_report_line(kept), "b.jpg  would keep");
  CollectionSummary summary;
  summary.add(rewritten);
  summary.add(kept);
  EXPECT_EQ(format_summary(summary),
            "2 files: 1 would be rewritten, 1 would be kept, 0 skipped, 0 failed; 2000 -> "
            "1900 bytes, would save 5.0%; 0.0 s");
}

}  // namespace
}  // namespace plorvex::test
