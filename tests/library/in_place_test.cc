// A file rewritten in place while other programs change the tree: whatever happens between
// the read and the replacement (made deterministic by the library's hook), the file ends up
// holding either what the other program left or the rewrite of what was read, and nothing
// outside the tree changes.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "library/file_in_place.h"
#include "plorvex/collection.h"
#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex {
namespace {

using test::TempDir;

const std::string photo_name = "samples/rocket-640x427-baseline-444-icc.jpg";  // shrinks when rewritten
const std::vector<uint8_t> saved_bytes = {0xFF, 0xD8, 's', 'a', 'v', 'e', 'd', 0xFF, 0xD9};

std::vector<uint8_t> bytes_of(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return {};
  return test::read_file(path);
}

// The tree: inside/sub/p.jpg is the file rewritten; outside/ holds a file of the same name
// that no run may touch.
struct Scene {
  TempDir dir;
  std::vector<uint8_t> photo = test::read_file(test::data_path(photo_name));
  std::string tree() const { return dir.file("inside"); }
  std::string file() const { return dir.file("inside/sub/p.jpg"); }
  std::string outside() const { return dir.file("outside/p.jpg"); }
  Scene() {
    std::filesystem::create_directories(dir.file("inside/sub"));
    std::filesystem::create_directories(dir.file("outside"));
    test::write_file(file(), photo);
    test::write_file(outside(), photo);
  }
  FileOutcome run(const std::function<void()>& change, bool dry_run = false,
                  uint64_t memory_limit = 0) const {
    InPlaceRequest request;
    request.dry_run = dry_run;
    request.tree_length = tree().size();
    request.memory_limit = memory_limit;
    request.before_replacing = change;
    return rewrite_file_in_place_with(file(), request, [](const std::vector<uint8_t>& input, const auto&) {
      RewriteOptions options;
      options.copy = MarkerCopy::all;
      options.threads = 1;
      return rewrite(input, options);
    });
  }
};

#ifdef _WIN32
// wine keeps the name of a file deleted while it is open until its last handle closes, where
// Windows 10 takes it away at once: under wine a removal during the run cannot be seen.
bool removal_hidden_while_open() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
#else
bool removal_hidden_while_open() { return false; }
#endif

#ifdef _WIN32
// Windows refuses to rename over a file that is open, as the tool's input is until its
// replacement: there the other program's save fails, and it keeps its new file.
constexpr bool save_refused_while_open = true;
#else
constexpr bool save_refused_while_open = false;
#endif

// An editor's save: a new file renamed over the name; false when the system refused it.
bool save_as_editor(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string fresh = name + ".new";
  test::write_file(fresh, bytes);
  std::error_code refused;
  std::filesystem::rename(fresh, name, refused);
  if (refused) std::filesystem::remove(fresh);
  return !refused;
}

void save_by_rename(const Scene& s) {
  EXPECT_NE(save_as_editor(s.file(), saved_bytes), save_refused_while_open);
}

// What the file's name shows afterwards: the other program's save, the rewrite, nothing,
// something other than the photo (the other program's change), the file outside.
enum class After { saved, rewritten, gone, changed, outside };

struct RaceCase {
  const char* name;
  std::function<void(const Scene&)> change;  // between the read and the replacement
  FileStatus status;
  After file_holds;
};

TEST(InPlaceRace, TheFileHoldsTheOtherProgramsChangeOrTheRewriteAndNothingOutsideChanges) {
  std::vector<RaceCase> cases = {
      {"nothing", [](const Scene&) {}, FileStatus::rewritten, After::rewritten},
      {"saved by an editor (new file renamed over it)", save_by_rename,
       save_refused_while_open ? FileStatus::rewritten : FileStatus::skipped,
       save_refused_while_open ? After::rewritten : After::saved},
      {"rewritten in place",
       [](const Scene& s) {
         std::vector<uint8_t> same_size = s.photo;
         same_size[same_size.size() - 3] ^= 1;
         const auto modified = std::filesystem::last_write_time(s.file());
         test::write_file(s.file(), same_size);
         // Restores the modification time, so that only the change time tells.
         std::filesystem::last_write_time(s.file(), modified);
       },
       FileStatus::skipped, After::changed},
      {"truncated", [](const Scene& s) { std::filesystem::resize_file(s.file(), 100); }, FileStatus::skipped,
       After::changed},
  };
  if (!removal_hidden_while_open()) {
    cases.push_back({"removed", [](const Scene& s) { ASSERT_TRUE(std::filesystem::remove(s.file())); },
                     FileStatus::skipped, After::gone});
  }
#ifndef _WIN32  // Windows has no FIFOs, and making a symbolic link takes a privilege there
  cases.insert(
      cases.end(),
      {
          {"swapped for a link to a file outside",
           [](const Scene& s) {
             ASSERT_EQ(::unlink(s.file().c_str()), 0);
             ASSERT_EQ(::symlink(s.outside().c_str(), s.file().c_str()), 0);
           },
           FileStatus::skipped, After::gone},
          {"swapped for a FIFO",
           [](const Scene& s) {
             ASSERT_EQ(::unlink(s.file().c_str()), 0);
             ASSERT_EQ(::mkfifo(s.file().c_str(), 0600), 0);
           },
           FileStatus::skipped, After::gone},
          // The open folder is the one read from: its file, wherever the folder went, is replaced.
          {"its folder moved away and a link to outside put in its place",
           [](const Scene& s) {
             ASSERT_EQ(::rename(s.dir.file("inside/sub").c_str(), s.dir.file("inside/moved").c_str()), 0);
             ASSERT_EQ(::symlink(s.dir.file("outside").c_str(), s.dir.file("inside/sub").c_str()), 0);
           },
           FileStatus::rewritten, After::outside},
      });
#endif
  for (const RaceCase& c : cases) {
    for (const bool dry_run : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dry_run ? ", dry run" : ""));
      Scene s;
      const FileOutcome outcome = s.run([&] { c.change(s); }, dry_run);
      EXPECT_EQ(outcome.status, c.status) << outcome.reason;
      if (c.status == FileStatus::skipped) {
        EXPECT_EQ(outcome.reason, "changed during the run: left unchanged");
        EXPECT_TRUE(outcome.had_warnings);  // counted like a damaged file
      }
      const std::vector<uint8_t> now = bytes_of(s.file());
      switch (c.file_holds) {
        case After::saved:
          EXPECT_EQ(now, saved_bytes);
          break;
        case After::rewritten:
          if (dry_run) {
            EXPECT_EQ(now, s.photo);
          } else {
            EXPECT_LT(now.size(), s.photo.size());
            EXPECT_TRUE(test::is_lossless_rewrite(s.photo, now));
          }
          break;
        case After::gone:
          EXPECT_TRUE(now.empty());
          break;
        case After::changed:
          EXPECT_NE(now, s.photo);  // what the other program left, not the rewrite
          EXPECT_TRUE(now.size() == s.photo.size() || now.size() == 100) << now.size();
          break;
        case After::outside:
          EXPECT_EQ(now, s.photo);
          break;
      }
      if (std::string(c.name).find("folder moved") != std::string::npos) {
        const std::vector<uint8_t> moved = bytes_of(s.dir.file("inside/moved/p.jpg"));
        EXPECT_TRUE(dry_run ? moved == s.photo : test::is_lossless_rewrite(s.photo, moved));
      }
      EXPECT_EQ(bytes_of(s.outside()), s.photo);
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(s.dir.path()))
        names.push_back(entry.path().filename().string());
      for (const std::string& name : names) EXPECT_NE(name.rfind(".quelvix-", 0), 0u) << name;
    }
  }
}

// What is found when the file is opened: refused at once, never waited on, never followed.
TEST(InPlaceOpen, LinksFifosAndSwappedFoldersAreSkippedWithTheirReason) {
  struct OpenCase {
    const char* name;
    std::function<void(const Scene&)> before;
    const char* reason;
  };
  std::vector<OpenCase> cases = {
      {"a folder",
       [](const Scene& s) {
         ASSERT_TRUE(std::filesystem::remove(s.file()));
         std::filesystem::create_directory(s.file());
       },
       "not a regular file"},
  };
#ifndef _WIN32
  cases.insert(cases.end(),
               {
                   {"a FIFO",
                    [](const Scene& s) {
                      ASSERT_EQ(::unlink(s.file().c_str()), 0);
                      ASSERT_EQ(::mkfifo(s.file().c_str(), 0600), 0);
                    },
                    "not a regular file"},
                   {"a link to a file outside",
                    [](const Scene& s) {
                      ASSERT_EQ(::unlink(s.file().c_str()), 0);
                      ASSERT_EQ(::symlink(s.outside().c_str(), s.file().c_str()), 0);
                    },
                    "symbolic link, not followed"},
                   {"a folder of the walk now a link to outside",
                    [](const Scene& s) {
                      std::filesystem::remove_all(s.dir.file("inside/sub"));
                      ASSERT_EQ(::symlink(s.dir.file("outside").c_str(), s.dir.file("inside/sub").c_str()),
                                0);
                    },
                    "changed during the run: left unchanged"},
               });
#endif
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    c.before(s);
    const FileOutcome outcome = s.run({});
    EXPECT_EQ(outcome.status, FileStatus::skipped);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(bytes_of(s.outside()), s.photo);
  }
}

// Root may write into any folder, so as root the run is made by a child process as nobody.
TEST(InPlaceOpen, ReadOnlyFolderIsFoundBeforeTheWork) {
#ifdef _WIN32
  GTEST_SKIP()
      << "takes the right to add files away with chmod, and as root runs as nobody in a forked child";
#else
  Scene s;
  ASSERT_EQ(::chmod(s.dir.file("inside/sub").c_str(), 0555), 0);
  auto reason_and_whether_rewritten = [&] {
    bool rewritten = false;
    const FileOutcome outcome = s.run([&] { rewritten = true; });
    return (outcome.status == FileStatus::skipped ? outcome.reason : "not skipped") +
           (rewritten ? ", rewritten" : "");
  };
  std::string found;
  if (::geteuid() != 0) {
    found = reason_and_whether_rewritten();
  } else {
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chmod(s.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(s.file().c_str(), nobody, nobody), 0);  // the file itself is writable
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(1);
      // A temporary folder below one that nobody may not enter cannot be used.
      const std::string text =
          ::access(s.file().c_str(), R_OK) == 0 ? reason_and_whether_rewritten() : "unreachable";
      _exit(::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) found.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (found == "unreachable") GTEST_SKIP() << "the temporary folder is out of nobody's reach";
  }
  ::chmod(s.dir.file("inside/sub").c_str(), 0755);
  EXPECT_EQ(found, "folder not writable");
  EXPECT_EQ(bytes_of(s.file()), s.photo);
#endif
}

// A huge file that starts like a JPEG file is not read when it cannot fit the limit.
TEST(InPlaceOpen, InputAboveTheMemoryBoundIsNotRead) {
  Scene s;
  test::write_file(s.file(), {0xFF, 0xD8});
  std::filesystem::resize_file(s.file(), uintmax_t{1} << 30);  // sparse: no disk space taken
  const FileOutcome outcome = s.run({}, false, 10'000'000);
  EXPECT_EQ(outcome.status, FileStatus::failed);
  EXPECT_EQ(outcome.reason,
            "memory allocation failure: the input is larger than 160000000 bytes (16 times the memory limit "
            "of 10000000 bytes), too large for its coefficients to fit the limit");
  EXPECT_EQ(outcome.size_before, uint64_t{1} << 30);
}

// A rewrite of exactly the input's size gains nothing: the file stays untouched, unless the
// run asked for something the input does not hold (a rotation, say).
TEST(InPlaceKeep, ARewriteOfTheSameSizeLeavesTheFileUnlessAChangeWasAsked) {
  for (const bool input_suffices : {true, false}) {
    SCOPED_TRACE(input_suffices);
    Scene s;
    InPlaceRequest request;
    const FileOutcome outcome =
        rewrite_file_in_place_with(s.file(), request, [&](const std::vector<uint8_t>& input, const auto&) {
          RewriteResult result;
          result.output = input;
          result.output[input.size() / 2] ^= 0x10;  // other bytes, the same size
          result.input_suffices = input_suffices;
          return result;
        });
    EXPECT_EQ(outcome.status, input_suffices ? FileStatus::kept : FileStatus::rewritten);
    EXPECT_EQ(test::read_file(s.file()) == s.photo, input_suffices);
  }
}

TEST(InPlaceCopy, WithoutACopyChoiceEveryMarkerStays) {
  Scene s;
  RewriteOptions options;
  options.threads = 1;
  const FileOutcome outcome = rewrite_file_in_place(s.file(), options, false);
  ASSERT_EQ(outcome.status, FileStatus::rewritten) << outcome.reason;
  options.copy = MarkerCopy::all;
  EXPECT_EQ(test::read_file(s.file()), rewrite(s.photo, options).output);
  options.copy = MarkerCopy::comments;
  EXPECT_NE(test::read_file(s.file()), rewrite(s.photo, options).output);
}

// Random in-place runs over a tree while another program saves, truncates, removes files,
// swaps them for links and FIFOs and swaps their folder for a link to a folder outside,
// before the file is opened or between its read and its replacement: a regular file always
// holds the bytes last written to it or a rewrite with their coefficients, and the files
// outside the tree never change.
TEST(InPlaceProperty, RandomRunsAndChangesNeverLoseTheLastWrittenBytes) {
  const std::vector<std::vector<uint8_t>> contents = {
      test::read_file(test::data_path(photo_name)),
      test::read_file(test::data_path("conformance/baseline/32x32x8_ycbcr.jpg")),
      test::read_file(test::data_path("conformance/progressive_huffman/32x32x8_ycbcr.jpg")),
      {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'},
  };
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    TempDir dir;
    const std::string tree = dir.file("tree");
    std::filesystem::create_directories(tree + "/a");
    const std::string outside = dir.file("outside.jpg");
    test::write_file(outside, contents[0]);
    const std::string outside_folder = dir.file("outside");
    std::filesystem::create_directory(outside_folder);
    for (const char* name : {"/two.jpg", "/three.jpg"}) test::write_file(outside_folder + name, contents[0]);
    bool folder_swapped = false;  // tree/a moved to tree/a.walked, a link to outside_folder in its place
    const std::vector<std::string> names = {tree + "/one.jpg", tree + "/a/two.jpg", tree + "/a/three.jpg"};
    std::map<std::string, std::vector<uint8_t>> last;  // what each regular file last held
    for (const std::string& name : names) test::write_file(name, last[name] = contents[0]);

    auto change = [&](const std::string& name, bool held) {
      switch (pick(7)) {
        case 0: {  // an editor's save, which Windows refuses while the tool holds the file
          const std::vector<uint8_t>& bytes = contents[pick(contents.size())];
          if (save_as_editor(name, bytes)) last[name] = bytes;
          break;
        }
        case 1:  // written again in place, shorter
          if (last.count(name) != 0 &&
              std::filesystem::is_regular_file(std::filesystem::symlink_status(name))) {
            std::filesystem::resize_file(name, 50);
            last[name].resize(std::min<size_t>(last[name].size(), 50));
          }
          break;
        case 2:
          if (!removal_hidden_while_open() || !held) {
            std::filesystem::remove(name);
            last.erase(name);
          }
          break;
#ifndef _WIN32  // no FIFOs nor symbolic links on Windows: no change there
        case 3:
          std::filesystem::remove(name);
          ASSERT_EQ(::symlink(outside.c_str(), name.c_str()), 0);
          last.erase(name);
          break;
        case 4:
          std::filesystem::remove(name);
          ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
          last.erase(name);
          break;
        case 5:
          if (name.rfind(tree + "/a/", 0) == 0 && !folder_swapped) {
            ASSERT_EQ(::rename((tree + "/a").c_str(), (tree + "/a.walked").c_str()), 0);
            ASSERT_EQ(::symlink(outside_folder.c_str(), (tree + "/a").c_str()), 0);
            folder_swapped = true;
          }
          break;
#endif
        default:
          break;  // no change
      }
    };

    for (int step = 0; step < 24; ++step) {
      const std::string& name = names[pick(names.size())];
      const bool before_open = pick(2) == 0;
      if (before_open) change(name, false);
      InPlaceRequest request;
      request.tree_length = tree.size();
      request.dry_run = pick(4) == 0;
      if (!before_open) request.before_replacing = [&] { change(name, true); };
      const FileOutcome outcome =
          rewrite_file_in_place_with(name, request, [](const std::vector<uint8_t>& input, const auto&) {
            RewriteOptions options;
            options.threads = 1;
            options.copy = MarkerCopy::all;
            return rewrite(input, options);
          });
      SCOPED_TRACE(format_report_line(outcome));
      if (folder_swapped) {  // the walked folder back in its place
        std::filesystem::remove(tree + "/a");
        std::filesystem::rename(tree + "/a.walked", tree + "/a");
        folder_swapped = false;
      }
      for (const std::string& n : names) {
        if (last.count(n) == 0) {
          EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(n))) << n;
          continue;
        }
        const std::vector<uint8_t> now = test::read_file(n);
        if (now != last[n]) {
          EXPECT_TRUE(test::is_lossless_rewrite(last[n], now)) << n;
          last[n] = now;
        }
      }
      EXPECT_EQ(test::read_file(outside), contents[0]);
      for (const char* n : {"/two.jpg", "/three.jpg"})
        EXPECT_EQ(test::read_file(outside_folder + n), contents[0]);
    }
  }
}

}  // namespace
}  // namespace plorvex
