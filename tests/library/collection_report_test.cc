// The report's lines and the final summary of a collection run.

#include <gtest/gtest.h>

#include "library/path_separators.h"
#include "plorvex/collection.h"

namespace plorvex::test {
namespace {

// Feeds hand-built file outcomes to a summary and checks its exact wording, the exit status and
// one report line, with no files read or written.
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
  // Its status is left at the default, which must count as failed. Its 10 bytes stay on both
  // sides: 1010 -> 910, so 100 / 1010 gives 9.9%.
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

// A total that grew says so, and a folder that could not be read counts as no file.
TEST(CollectionReport, SummaryOfAGrownTotalAndOfAnUnreadableFolder) {
  FileOutcome grown;
  grown.path = "a.jpg";
  grown.status = FileStatus::rewritten;  // asked for a change: a rotation may grow a file
  grown.size_before = 1000;
  grown.size_after = 1005;
  FileOutcome folder;
  folder.path = "private";
  folder.is_folder = true;
  folder.reason = "can't read the folder: Permission denied";
  CollectionSummary summary;
  summary.add(grown);
  EXPECT_EQ(collection_exit_status(summary), 0);
  summary.add(folder);
  EXPECT_EQ(
      format_summary(summary),
      "1 file: 1 rewritten, 0 kept, 0 skipped, 0 failed, 1 folder unreadable; 1000 -> 1005 bytes, grew 0.5%; "
      "0.0 s");
  EXPECT_EQ(collection_exit_status(summary), 1);
  EXPECT_EQ(format_report_line(folder), "private  error: can't read the folder: Permission denied");
}

// Names print as one line that sends nothing to a terminal, and the escapes cannot be
// confused with a name that holds them as text.
TEST(CollectionReport, NamesArePrintedEscaped) {
  struct Case {
    std::string name, printed;
  };
  const Case cases[] = {
      {"plain/photo.jpg", "plain/photo.jpg"},
      {"caf\xc3\xa9/\xe5\x86\x99\xe7\x9c\x9f.jpg", "caf\xc3\xa9/\xe5\x86\x99\xe7\x9c\x9f.jpg"},
      {"two\nlines.jpg", "two\\x0alines.jpg"},
      {"forged.jpg  999 -> 1  -99.9%\nreal.jpg", "forged.jpg  999 -> 1  -99.9%\\x0areal.jpg"},
      {"\x1b]0;title\x07\x1b[2J.jpg", "\\x1b]0;title\\x07\\x1b[2J.jpg"},
      {"tab\there\x7f.jpg", "tab\\x09here\\x7f.jpg"},
      {"c1\xc2\x9b"
       "2J.jpg",
       "c1\\xc2\\x9b2J.jpg"},                              // U+009B, a one-character escape
      {"latin1-\xe9t\xe9.jpg", "latin1-\\xe9t\\xe9.jpg"},  // not UTF-8
      {"overlong\xc0\xaf.jpg", "overlong\\xc0\\xaf.jpg"},  // "/" in two bytes
      {"surrogate\xed\xa0\x80.jpg", "surrogate\\xed\\xa0\\x80.jpg"},
      {"cut\xe5\x86", "cut\\xe5\\x86"},
      // Escaped where it could start an escape; on Windows a folder separator, as typed.
      {"back\\slash\\x41.jpg", backslash_separates() ? "back\\slash\\x41.jpg" : "back\\\\slash\\\\x41.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable_name(c.name), c.printed);
    FileOutcome kept;
    kept.path = c.name;
    kept.status = FileStatus::kept;
    EXPECT_EQ(format_report_line(kept), c.printed + "  kept");
  }
}

}  // namespace
}  // namespace plorvex::test
