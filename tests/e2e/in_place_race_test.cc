// The real tool against another program that changes the tree while the run goes on: each
// change is made the moment the tool holds a file of the tree open (in place, the first file,
// from before its read until its replacement; with -outfile, the input while it is read or
// the new file while it is written), so the test does not depend on timing. The picture is
// large (4096 x 4096), so the tool holds it for a good part of a second, as with a photo.

#ifdef _WIN32
#include <gtest/gtest.h>

TEST(InPlaceRaceWithTheTool, ChangesMadeDuringTheRunAreNeverUndone) {
  GTEST_SKIP() << "changes the tree the moment the tool holds a file open, which it sees in /proc, "
                  "and makes symbolic links and FIFOs";
}
#else
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

const std::vector<uint8_t> saved = {0xFF, 0xD8, 's', 'a', 'v', 'e', 'd', 0xFF, 0xD9};

void append_segment(std::vector<uint8_t>& file, uint8_t marker, const std::vector<uint8_t>& payload) {
  const size_t length = payload.size() + 2;
  file.insert(file.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  file.insert(file.end(), payload.begin(), payload.end());
}

// A baseline grayscale file of side x side pixels (side a multiple of 16) whose coefficients
// are all zero: with two 2-bit codes in each table, a block is DC category 0 and end of block,
// four zero bits, so the scan is side * side / 128 zero bytes.
std::vector<uint8_t> flat_picture(unsigned side) {
  std::vector<uint8_t> file = {0xFF, 0xD8};
  std::vector<uint8_t> quantization(65, 1);
  quantization[0] = 0;
  append_segment(file, 0xDB, quantization);
  const auto hi = static_cast<uint8_t>(side >> 8), lo = static_cast<uint8_t>(side);
  append_segment(file, 0xC0, {8, hi, lo, hi, lo, 1, 1, 0x11, 0});
  for (const uint8_t table_class : {0x00, 0x10}) {
    std::vector<uint8_t> table = {table_class, 0, 2};
    table.resize(17, 0);
    table.insert(table.end(), {0, 1});  // DC: categories 0 and 1; AC: end of block and 0/1
    append_segment(file, 0xC4, table);
  }
  append_segment(file, 0xDA, {1, 1, 0x00, 0, 63, 0});
  file.resize(file.size() + size_t{side} * side / 128, 0);
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

struct Race {
  const char* name;
  bool single;  // -outfile first.jpg first.jpg, else -inplace over the tree with -jobs 1
  std::function<void(const TempDir&)> change;
  int exit_status;
  std::vector<std::string> report;  // the report's lines without the summary
};

TEST(InPlaceRaceWithTheTool, ChangesMadeDuringTheRunAreNeverUndone) {
  const std::vector<uint8_t> photo = flat_picture(4096);
  auto save_first = [](const TempDir& d) {
    write_file(d.file("tree/.first.jpg.new"), saved);
    ASSERT_EQ(::rename(d.file("tree/.first.jpg.new").c_str(), d.file("tree/first.jpg").c_str()), 0);
  };
  const Race races[] = {
      {"an editor saves the file being rewritten",
       false,
       save_first,
       2,
       {"tree/first.jpg  skipped: changed during the run: left unchanged", "tree/second.jpg  REWRITTEN"}},
      {"the next file becomes a link to a file outside",
       false,
       [](const TempDir& d) {
         ASSERT_EQ(::unlink(d.file("tree/second.jpg").c_str()), 0);
         ASSERT_EQ(::symlink(d.file("outside.jpg").c_str(), d.file("tree/second.jpg").c_str()), 0);
       },
       0,
       {"tree/first.jpg  REWRITTEN", "tree/second.jpg  skipped: symbolic link, not followed"}},
      {"the next file becomes a FIFO",
       false,
       [](const TempDir& d) {
         ASSERT_EQ(::unlink(d.file("tree/second.jpg").c_str()), 0);
         ASSERT_EQ(::mkfifo(d.file("tree/second.jpg").c_str(), 0600), 0);
       },
       0,
       {"tree/first.jpg  REWRITTEN", "tree/second.jpg  skipped: not a regular file"}},
      {"an editor saves the input of -outfile naming it", true, save_first, 2, {}},
  };
  for (const Race& race : races) {
    SCOPED_TRACE(race.name);
    for (int attempt = 0;; ++attempt) {
      TempDir d;
      std::filesystem::create_directory(d.file("tree"));
      write_file(d.file("tree/first.jpg"), photo);
      write_file(d.file("tree/second.jpg"), photo);
      write_file(d.file("outside.jpg"), photo);
      const std::string first = d.file("tree/first.jpg");
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const int out = ::open(d.file("report.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(d.file("errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::chdir(d.path().c_str()) != 0) _exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("QUELVIX_THREADS", "1", 1);
        if (race.single) {
          ::execl(PLORVEX_QUELVIX, "quelvix", "-outfile", "tree/first.jpg", "tree/first.jpg", nullptr);
        } else {
          ::execl(PLORVEX_QUELVIX, "quelvix", "-inplace", "-recursive", "-jobs", "1", "tree", nullptr);
        }
        _exit(127);
      }
      bool changed = false;
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (::waitpid(child, &status, WNOHANG) == 0) {
        if (!changed && holds_file_in(child, d.file("tree"))) {
          race.change(d);
          changed = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(child, SIGKILL);  // a hang: the test fails below
          ::waitpid(child, &status, 0);
          break;
        }
      }
      // On a busy machine a short run may end between two looks: it is run again.
      if (!changed && attempt < 9) continue;
      ASSERT_TRUE(changed) << "the tool never held a file of the tree open";
      ASSERT_TRUE(WIFEXITED(status)) << status;
      // On a busy machine the look may come after the rename, while the tool still holds the
      // new file: the save then comes after the rewrite, and it stands.
      if (race.exit_status == 2 && WEXITSTATUS(status) == 0) {
        EXPECT_EQ(read_file(first), saved);
        break;
      }
      EXPECT_EQ(WEXITSTATUS(status), race.exit_status) << read_file(d.file("errors.txt")).size();

      std::vector<std::string> report;
      std::string line;
      for (const uint8_t b : read_file(d.file("report.txt"))) {
        if (b != '\n') {
          line += static_cast<char>(b);
          continue;
        }
        // A rewrite's sizes depend on the codec; the line's start says enough.
        const size_t sizes = line.find("  " + std::to_string(photo.size()) + " -> ");
        report.push_back(sizes == std::string::npos ? line : line.substr(0, sizes) + "  REWRITTEN");
        line.clear();
      }
      if (!race.single) {
        ASSERT_FALSE(report.empty());
        report.pop_back();  // the summary
        EXPECT_EQ(report, race.report);
      } else {
        const std::vector<uint8_t> errors = read_file(d.file("errors.txt"));
        EXPECT_EQ(std::string(errors.begin(), errors.end()),
                  "quelvix: tree/first.jpg changed during the run: left unchanged\n");
      }
      // Whatever the other program wrote stays; what it did not touch is the photo or its rewrite.
      if (race.single || race.report[0].find("changed during") != std::string::npos) {
        EXPECT_EQ(read_file(first), saved);
      } else {
        EXPECT_TRUE(is_lossless_rewrite(photo, read_file(first)));
      }
      EXPECT_EQ(read_file(d.file("outside.jpg")), photo);
      break;
    }
  }
}

}  // namespace
}  // namespace plorvex::test
#endif
