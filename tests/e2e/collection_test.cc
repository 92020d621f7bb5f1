// Collections rewritten in place through the tool: a generated tree with every kind of file
// a photo folder holds, the report, the summary and the exit status, and what a killed run
// leaves.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

const std::string photo = "samples/rocket-640x427-baseline-444-icc.jpg";  // shrinks when rewritten
const std::string small = "conformance/baseline/32x32x8_ycbcr.jpg";       // does not
const std::string truncated = "corrupt/truncated_in_scan.jpg";

// Run as root, the tree also holds another user's file, whose owner must stay.
#ifdef _WIN32
constexpr bool root = false;
#else
const bool root = ::geteuid() == 0;
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
#endif
// Making a symbolic link on Windows takes a privilege a user seldom has: no links there.
#ifdef _WIN32
constexpr bool symbolic_links = false;
#else
constexpr bool symbolic_links = true;
#endif

constexpr auto read_only = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                           std::filesystem::perms::others_read;

// The tree, with the report line every file must get (sizes filled in by the test).
struct Tree {
  TempDir dir;
  std::map<std::string, std::vector<uint8_t>> before;  // relative name -> bytes

  std::string path(const std::string& name) const { return dir.file(name); }
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    write_file(path(name), bytes);
    before[name] = bytes;
  }
};

void make_tree(Tree& t) {
  const std::vector<uint8_t> big = read_file(data_path(photo));
  t.put("a.jpg", big);
  t.put("b/Upper.JPG", big);
  t.put("b/c/deep.jpeg", big);
  t.put("b/c/small.jfif", read_file(data_path(small)));
  t.put("b/damaged.jpe", read_file(data_path(truncated)));
  t.put("b/text.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
  t.put("b/ignored.png", big);  // not a JPEG name: not taken
  t.put("linked.jpg", big);
  std::filesystem::create_hard_link(t.path("linked.jpg"), t.path("b/link-twin.dat"));
  t.put("readonly.jpg", big);
  std::filesystem::permissions(t.path("readonly.jpg"), read_only, std::filesystem::perm_options::replace);
  if (symbolic_links) {
    std::filesystem::create_directory_symlink("..", t.path("b/c/loop"));
    std::filesystem::create_symlink(t.path("a.jpg"), t.path("b/symlink.jpg"));
  }
#ifndef _WIN32
  if (root) {
    t.put("b/nobodys.jpg", big);
    ASSERT_EQ(::chown(t.path("b/nobodys.jpg").c_str(), nobody, nogroup), 0);
    ASSERT_EQ(::chmod(t.path("b/nobodys.jpg").c_str(), 0640), 0);
  }
#endif
}

std::string without_time(const std::string& text) {
  const size_t semicolon = text.rfind("; ");
  return semicolon == std::string::npos ? text : text.substr(0, semicolon);
}

std::vector<std::string> lines(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> out;
  std::string line;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(b);
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

TEST(Collection, InPlaceRunOverAGeneratedTree) {
  Tree t;
  make_tree(t);
  const uint64_t big_size = t.before["a.jpg"].size();
  const auto old_time =
      std::filesystem::last_write_time(t.path("b/Upper.JPG")) - std::chrono::hours(24 * 3650);
  std::filesystem::last_write_time(t.path("b/Upper.JPG"), old_time);

  // A dry run reports what would be saved and changes nothing.
  const ToolRun dry = run_quelvix({"-dryrun", "-recursive", t.dir.path()});
  const ToolRun run = run_quelvix({"-inplace", "-rec", "-jobs", "3", t.dir.path()});
  EXPECT_EQ(run.exit_status, 1) << run.errors;  // text.jpg failed
  EXPECT_EQ(dry.exit_status, 1) << dry.errors;

  // Which files were rewritten, and to what size, is read back from the tree.
  const uint64_t new_size = std::filesystem::file_size(t.path("a.jpg"));
  ASSERT_LT(new_size, big_size);
  const std::string rewritten_tail =
      "  " + std::to_string(big_size) + " -> " + std::to_string(new_size) + "  -" + [&] {
        const uint64_t tenths = ((big_size - new_size) * 2000 / big_size + 1) / 2;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
      }();
  const std::string d = t.dir.path() + "/";
  // The walk reports its symbolic links first, then the files.
  std::vector<std::string> expected = {
      d + "a.jpg" + rewritten_tail,
      d + "b/Upper.JPG" + rewritten_tail,
      d + "b/c/deep.jpeg" + rewritten_tail,
      d + "b/c/small.jfif  kept",
      d + "b/damaged.jpe  skipped: damaged data (2 warnings), left unchanged",
  };
  if (symbolic_links) {
    expected.insert(expected.begin(), {d + "b/c/loop  skipped: symbolic link, not followed",
                                       d + "b/symlink.jpg  skipped: symbolic link, not followed"});
  }
  if (root) expected.push_back(d + "b/nobodys.jpg" + rewritten_tail);
  expected.push_back(d + "b/text.jpg  error: Not a JPEG file: starts with 0x6e 0x6f");
  expected.push_back(d + "linked.jpg  skipped: 2 hard links, which replacing it would split");
  expected.push_back(d + "readonly.jpg" +
                     (root ? rewritten_tail : "  skipped: not writable (Permission denied)"));
  std::vector<std::string> report = lines(run.output);
  ASSERT_EQ(report.size(), expected.size() + 1) << run.errors;
  const std::string summary = without_time(report.back());
  report.pop_back();
  EXPECT_EQ(report, expected);
  const int rewritten = root ? 5 : 3;
  const uint64_t total_before = big_size * (rewritten + 1 + (root ? 0 : 1)) +
                                t.before["b/c/small.jfif"].size() + t.before["b/damaged.jpe"].size() +
                                t.before["b/text.jpg"].size();
  const uint64_t total_after = total_before - rewritten * (big_size - new_size);
  EXPECT_EQ(summary.substr(0, summary.find(';')),
            std::to_string(expected.size()) + " files: " + std::to_string(rewritten) +
                " rewritten, 1 kept, " + std::to_string(expected.size() - rewritten - 2) +
                " skipped, 1 failed");
  EXPECT_NE(
      summary.find("; " + std::to_string(total_before) + " -> " + std::to_string(total_after) + " bytes, "),
      std::string::npos)
      << summary;
  EXPECT_EQ(run.errors, d + "b/damaged.jpe: Premature end of JPEG file\n");

  // The dry run said the same in its own words (what it would do), apart from the time.
  std::vector<std::string> dry_report = lines(dry.output);
  ASSERT_FALSE(dry_report.empty());
  std::string dry_summary = summary;
  for (const auto& [real, would] :
       {std::pair<std::string, std::string>{" rewritten,", " would be rewritten,"},
        {" kept,", " would be kept,"},
        {"% saved", "%"},
        {" bytes, ", " bytes, would save "}}) {
    dry_summary.replace(dry_summary.find(real), real.size(), would);
  }
  EXPECT_EQ(without_time(dry_report.back()), dry_summary);
  dry_report.pop_back();
  std::vector<std::string> dry_expected;
  for (std::string line : expected) {
    if (line.ends_with("  kept")) line.replace(line.size() - 4, 4, "would keep");
    if (const size_t arrow = line.find(" -> "); arrow != std::string::npos) {
      line.insert(line.rfind("  ", arrow) + 2, "would rewrite ");
    }
    dry_expected.push_back(line);
  }
  EXPECT_EQ(dry_report, dry_expected);

  // Every rewritten file holds its input's coefficients and kept its attributes; the rest
  // are byte for byte what they were.
  for (const auto& [name, bytes] : t.before) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> now = read_file(t.path(name));
    if (now.size() != bytes.size()) {
      EXPECT_TRUE(is_lossless_rewrite(bytes, now));
    } else {
      EXPECT_EQ(now, bytes);
    }
  }
  EXPECT_EQ(std::filesystem::is_symlink(t.path("b/symlink.jpg")), symbolic_links);
  EXPECT_EQ(std::filesystem::file_size(t.path("b/ignored.png")), big_size);
  EXPECT_EQ(std::filesystem::last_write_time(t.path("b/Upper.JPG")), old_time);
  EXPECT_EQ(std::filesystem::status(t.path("readonly.jpg")).permissions(), read_only);
#ifndef _WIN32
  if (root) {
    struct stat st {};
    ASSERT_EQ(::stat(t.path("b/nobodys.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nogroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
#endif
}

TEST(Collection, SameReportForAnyNumberOfJobsAndOnlyTheSummaryWhenQuiet) {
  Tree t;
  for (int i = 0; i < 6; ++i) {
    t.put("f" + std::to_string(i) + ".jpg", read_file(data_path(i % 2 ? photo : small)));
  }
  t.put("g.jpg", read_file(data_path(truncated)));
  std::string first;
  for (const char* jobs : {"1", "2", "7"}) {
    const ToolRun run = run_quelvix({"-dr", "-rec", "-j", jobs, t.path("g.jpg"), t.dir.path(), "missing"});
    EXPECT_EQ(run.exit_status, 1);  // "missing" does not exist
    std::vector<std::string> report = lines(run.output);
    ASSERT_FALSE(report.empty());
    report.back() = without_time(report.back());
    std::string text;
    for (const std::string& line : report) text += line + "\n";
    text += run.errors;
    if (first.empty()) first = text;
    EXPECT_EQ(text, first) << jobs;
  }
  EXPECT_EQ(first.rfind("missing  error: No such file or directory\n", 0), 0u) << first;

  const ToolRun quiet = run_quelvix({"-inplace", "-q", t.path("f1.jpg"), t.path("g.jpg")});
  EXPECT_EQ(quiet.exit_status, 2);  // damaged data, no failure
  EXPECT_EQ(lines(quiet.output).size(), 1u);
  const std::string expected_start =
      "2 files: 1 rewritten, 0 kept, 1 skipped, 0 failed; " +
      std::to_string(t.before["f1.jpg"].size() + t.before["g.jpg"].size()) + " -> " +
      std::to_string(std::filesystem::file_size(t.path("f1.jpg")) + t.before["g.jpg"].size()) + " bytes, ";
  EXPECT_EQ(lines(quiet.output)[0].rfind(expected_start, 0), 0u) << lines(quiet.output)[0];
  EXPECT_EQ(quiet.errors, "");
}

TEST(Collection, RefusedCombinations) {
  const std::string in = data_path(small);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-inplace", "-outfile", "x.jpg", in},
                                               {"-inplace"},
                                               {"-recursive", in},
                                               {"-autorotate", "-rotate", "90", in},
                                               {"-inplace", "-jobs", "0", in}}) {
    const ToolRun run = run_quelvix(args);
    EXPECT_EQ(run.exit_status, 1) << args[0] << " " << args[1];
    EXPECT_NE(run.errors.find("usage: "), std::string::npos) << run.errors;
  }
}

// Kills the tool while it writes the replacement of a file (the sequential output goes
// straight into the temporary file): the original stays, and nothing else is left. On a busy
// machine the signal may land just after the replacement was put in place; the target then
// holds the whole rewrite, which is the other sound outcome, and the attempt is repeated.
TEST(Collection, KilledReplacementLeavesTheOriginalAndNothingElse) {
#ifdef _WIN32
  GTEST_SKIP() << "kills the tool with POSIX signals and watches its descriptors in /proc";
#else
  const std::vector<uint8_t> original = read_file(data_path(photo));
  const ToolRun finished = run_quelvix({"-revert", data_path(photo)});
  ASSERT_EQ(finished.exit_status, 0);
  for (int signal_number : {SIGKILL, SIGINT}) {
    SCOPED_TRACE(signal_number);
    bool caught = false;
    for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
      TempDir dir;
      write_file(dir.file("p.jpg"), original);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const std::string target = dir.file("p.jpg");
        // A caller that ignores SIGINT (a shell's background job) would pass that on, and the
        // tool keeps a disposition it did not find at its default.
        ::signal(SIGINT, SIG_DFL);
        ::execl(PLORVEX_QUELVIX, "quelvix", "-revert", "-outfile", target.c_str(), target.c_str(), nullptr);
        _exit(127);
      }
      int status = 0;
      bool signalled = false;
      for (;;) {
        if (holds_file_in(child, dir.path())) {
          ::kill(child, signal_number);
          signalled = true;
          break;
        }
        if (::waitpid(child, &status, WNOHANG) == child) break;
      }
      if (signalled) {
        ASSERT_EQ(::waitpid(child, &status, 0), child);
      }
      const std::vector<uint8_t> now = read_file(dir.file("p.jpg"));
      EXPECT_TRUE(now == original || now == finished.output) << "the target holds neither file";
      std::vector<std::string> names;
      bool complete_file_left = false;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // SIGKILL can't wait: landing between the link and the rename, it leaves the whole
        // rewrite under its fresh name, the one outcome the manual names for it.
        if (signal_number == SIGKILL && name.rfind(".quelvix-", 0) == 0 && !complete_file_left &&
            read_file(entry.path().string()) == finished.output) {
          complete_file_left = true;
          continue;
        }
        names.push_back(name);
      }
      EXPECT_EQ(names, std::vector<std::string>{"p.jpg"});
      caught = signalled && WIFSIGNALED(status) && WTERMSIG(status) == signal_number && now == original &&
               !complete_file_left;
    }
    EXPECT_TRUE(caught) << "no attempt was stopped while its output was being written";
  }
#endif
}

}  // namespace
}  // namespace plorvex::test

namespace plorvex::test {
namespace {

// A file rewritten in place gets the bytes the single-file run writes with the same switches
// (and -copy all, the in-place default, when they choose no -copy).
TEST(Collection, InPlaceWritesWhatTheSingleFileRunWrites) {
  const std::vector<std::vector<std::string>> switch_sets = {{},
                                                             {"-fastcrush"},
                                                             {"-revert"},
                                                             {"-arithmetic"},
                                                             {"-copy", "all", "-rot", "90"},
                                                             {"-restart", "1"},
                                                             {"-grayscale", "-crop", "24x16+8+0"},
                                                             {"-revert", "-optimize", "-progressive"},
                                                             {"-verbose"}};
  const std::vector<uint8_t> input = read_file(data_path(photo));
  TempDir scripts;
  const std::string script = "0 1 2: 0 0 0 0;\n0: 1 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n";
  write_file(scripts.file("scans.txt"), std::vector<uint8_t>(script.begin(), script.end()));
  std::vector<std::vector<std::string>> all = switch_sets;
  all.push_back({"-scans", scripts.file("scans.txt")});
  for (const std::vector<std::string>& switches : all) {
    SCOPED_TRACE(::testing::PrintToString(switches));
    TempDir dir;
    write_file(dir.file("in.jpg"), input);
    write_file(dir.file("place.jpg"), input);
    std::vector<std::string> single = switches;
    if (std::find(switches.begin(), switches.end(), "-copy") == switches.end())
      single.insert(single.end(), {"-copy", "all"});
    single.insert(single.end(), {"-outfile", dir.file("out.jpg"), dir.file("in.jpg")});
    std::vector<std::string> in_place = switches;
    in_place.insert(in_place.end(), {"-inplace", "-quiet", dir.file("place.jpg")});
    ASSERT_EQ(run_quelvix(single).exit_status, 0);
    ASSERT_EQ(run_quelvix(in_place).exit_status, 0);
    EXPECT_EQ(read_file(dir.file("place.jpg")), read_file(dir.file("out.jpg")));
  }
}

}  // namespace
}  // namespace plorvex::test

namespace plorvex::test {
namespace {

// On a terminal the progress line is redrawn in place (elsewhere, as the tests above show,
// standard error holds only the messages).
TEST(Collection, ProgressLineOnATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo-terminal, which Windows does not have";
#else
  TempDir dir;
  write_file(dir.file("a.jpg"), read_file(data_path(photo)));
  write_file(dir.file("b.jpg"), read_file(data_path(small)));
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (slave < 0 || null < 0) _exit(126);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    ::execl(PLORVEX_QUELVIX, "quelvix", "-dryrun", "-j", "1", dir.file("a.jpg").c_str(),
            dir.file("b.jpg").c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string seen;
  char buffer[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<size_t>(n));
  ::close(master);
  EXPECT_NE(seen.find("\r\033[K1 of 2 files, "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\033[K2 of 2 files, "), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K");  // cleared at the end
#endif
}

}  // namespace
}  // namespace plorvex::test

namespace plorvex::test {
namespace {

// -maxmemory bounds each job's picture, not the run's sum: with two jobs, the small file
// still fits the limit that the photo exceeds.
// A report that cannot be written is a failure, not a success.
TEST(Collection, UnwritableReportIsAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a full device (/dev/full), which Windows does not have";
#else
  const std::string command =
      std::string("'") + PLORVEX_QUELVIX + "' -dryrun '" + data_path(small) + "' >/dev/full 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
#endif
}

TEST(Collection, MemoryLimitHoldsPerJob) {
  const ToolRun run =
      run_quelvix({"-dryrun", "-maxmemory", "100", "-jobs", "2", data_path(photo), data_path(small)});
  EXPECT_EQ(run.exit_status, 1);
  const std::vector<std::string> report = lines(run.output);
  ASSERT_EQ(report.size(), 3u);
  // The pools' own records hold pointers, which are half as wide on a 32-bit machine.
  const std::string needed = sizeof(void*) == 8 ? "1678" : "1677";
  EXPECT_EQ(report[0], data_path(photo) + "  error: Backing store not supported: the file needs " + needed +
                           " thousand bytes of memory, the limit is 100 thousand");
  EXPECT_EQ(report[1], data_path(small) + "  would keep");
}

}  // namespace
}  // namespace plorvex::test

namespace plorvex::test {
namespace {

// exiftool's reading of the metadata a phone photo carries.
std::string metadata_of(const std::string& path) {
  const std::string command =
      "exiftool -s -n -Make -Model -DateTimeOriginal -Orientation -GPSLatitude -GPSLatitudeRef "
      "-ProfileDescription -XMP:Creator -XMP:Rating '" +
      path + "'";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string text;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) text += buffer;
  return text;
}

// In place the file's metadata is the user's only copy: without -copy every marker stays;
// an explicit -copy, and a run into another file, keep what they always kept.
TEST(Collection, InPlaceKeepsTheMetadataUnlessCopySaysOtherwise) {
#ifdef _WIN32
  GTEST_SKIP() << "exiftool, which reads the metadata back, is a program of this machine, not of Windows";
#endif
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
  const std::string camera = data_path("metadata/camera.jpg");
  const std::string before = metadata_of(camera);
  ASSERT_NE(before.find("Make                            : Plorvex"), std::string::npos) << before;
  struct Case {
    std::vector<std::string> switches;
    bool kept;
  };
  for (const Case& c : {Case{{"-inplace"}, true}, Case{{"-inplace", "-recursive", "-jobs", "2"}, true},
                        Case{{"-inplace", "-copy", "comments"}, false}, Case{{"-outfile"}, false}}) {
    SCOPED_TRACE(::testing::PrintToString(c.switches));
    TempDir dir;
    write_file(dir.file("camera.jpg"), read_file(camera));
    std::vector<std::string> arguments = c.switches;
    if (c.switches[0] == "-outfile") {
      arguments.push_back(dir.file("out.jpg"));
    }
    arguments.push_back(c.switches.size() > 1 && c.switches[1] == "-recursive" ? dir.path()
                                                                               : dir.file("camera.jpg"));
    const ToolRun run = run_quelvix(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const std::string written = dir.file(c.switches[0] == "-outfile" ? "out.jpg" : "camera.jpg");
    ASSERT_LT(std::filesystem::file_size(written), std::filesystem::file_size(camera));  // really rewritten
    if (c.kept) {
      EXPECT_EQ(metadata_of(written), before);
    } else {
      EXPECT_EQ(metadata_of(written).find("Make"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace plorvex::test

namespace plorvex::test {
namespace {

// A huge file that starts like a JPEG file is refused by its size under -maxmemory, in each
// job, before it is read (sparse files: no disk space taken).
TEST(Collection, HugeInputsAreNotReadUnderTheMemoryLimit) {
  TempDir dir;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    write_file(dir.file(name), {0xFF, 0xD8});
    std::filesystem::resize_file(dir.file(name), uintmax_t{1536} << 20);
  }
  const ToolRun run = run_quelvix({"-inplace", "-recursive", "-maxmemory", "10m", "-jobs", "3", dir.path()});
  EXPECT_EQ(run.exit_status, 1);
  const std::vector<std::string> report = lines(run.output);
  ASSERT_EQ(report.size(), 4u) << run.errors;
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NE(report[i].find("  error: memory allocation failure: the input is larger than 160000000 bytes"),
              std::string::npos);
}

}  // namespace
}  // namespace plorvex::test
