// Safe replacement of a file: what the replaced file keeps, what is refused, and that no
// way of ending a replacement early leaves a stray file or a damaged target.

#include "library/file_replacement.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/temporary_file_cleanup.h"
#include "plorvex/collection.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

#ifndef _WIN32
namespace {

// What fsync saw while a test watched a target: the size of the last regular file flushed
// while the target did not yet name it (-1: none).
struct FlushWatch {
  std::atomic<bool> active{false};
  std::string target;
  std::atomic<long long> flushed_size{-1};
};
FlushWatch flush_watch;

}  // namespace

// fsync as the code under test calls it in this program: the system call itself, after a
// look at the file flushed.
extern "C" int fsync(int fd) {
  if (flush_watch.active) {
    struct stat file {
    }, target{};
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
        (::stat(flush_watch.target.c_str(), &target) != 0 || target.st_ino != file.st_ino)) {
      flush_watch.flushed_size = file.st_size;
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// Another program's saves, each made over the watched target just before one of the code
// under test's next calls to swap two names: the moments no look at the target can cover.
struct SwapWatch {
  std::string target;
  std::vector<std::string> saves;
  size_t calls = 0;
};
SwapWatch swap_watch;

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  if (swap_watch.calls < swap_watch.saves.size()) {
    const std::string& text = swap_watch.saves[swap_watch.calls];
    const std::string fresh = swap_watch.target + ".editor";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::abort();
    ::close(fd);
    if (::rename(fresh.c_str(), swap_watch.target.c_str()) != 0) ::abort();
  }
  ++swap_watch.calls;
  return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}
#endif

namespace plorvex {
namespace {

using test::TempDir;

const std::vector<uint8_t> new_bytes = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

std::vector<std::string> entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}
#endif

std::string text_of(const std::string& path) {
  const std::vector<uint8_t> bytes = test::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

void write_text(const std::string& path, const std::string& text) {
  test::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(FileReplacement, KeepsModeTimesAndExtendedAttributes) {
#ifdef _WIN32
  GTEST_SKIP() << "sets a POSIX mode, access time and extended attribute; Windows keeps its own attributes "
                  "(the collection tests)";
#else
  TempDir dir;
  const std::string target = dir.file("a.jpg");
  write_text(target, "original");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  const bool have_xattrs = ::setxattr(target.c_str(), "user.origin", "camera", 6, 0) == 0;

  replace_file(target, new_bytes);

  const struct stat st = stat_of(target);  // before reading, which may change the access time
  EXPECT_EQ(test::read_file(target), new_bytes);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  if (have_xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
  }
  EXPECT_EQ(entries(dir), std::vector<std::string>{"a.jpg"});
#endif
}

// The new bytes reach the disk before the new file takes the target's name, so a power
// loss leaves the old file or the whole new one, never an empty one.
TEST(FileReplacement, NewFileIsFlushedBeforeItIsPutInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "watches the flush by replacing fsync, which Windows code does not call";
#else
  for (const TemporaryKind kind : {TemporaryKind::unnamed_if_possible, TemporaryKind::named}) {
    SCOPED_TRACE(kind == TemporaryKind::named ? "named" : "unnamed");
    TempDir dir;
    const std::string target = dir.file("a.jpg");
    write_text(target, "original");
    flush_watch.target = target;
    flush_watch.flushed_size = -1;
    flush_watch.active = true;
    FileReplacement replacement(target, kind);
    replacement.write(new_bytes.data(), new_bytes.size());
    replacement.commit();
    flush_watch.active = false;
    EXPECT_EQ(flush_watch.flushed_size, static_cast<long long>(new_bytes.size()));
    EXPECT_EQ(test::read_file(target), new_bytes);
  }
#endif
}

// The set-ID bits stay only with both the owner and the group they were given for.
TEST(FileReplacement, SetIdBitsGoWithAChangedOwnerOrGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no set-ID bits";
#else
  struct Row {
    unsigned mode;
    bool owner_kept, group_kept;
    unsigned expected;
  };
  const Row rows[] = {
      {06755, true, true, 06755},  {06755, false, true, 0755},   {06755, true, false, 0755},
      {06755, false, false, 0755}, {01777, false, false, 01777}, {0640, false, true, 0640},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(replaced_file_mode(row.mode, row.owner_kept, row.group_kept), row.expected)
        << std::oct << row.mode << " owner kept " << row.owner_kept << " group kept " << row.group_kept;
  }
#endif
}

TEST(FileReplacement, NewFileGetsTheUmaskModeAndAppearsWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no umask";
#else
  TempDir dir;
  const mode_t mask = ::umask(027);
  replace_file(dir.file("new.jpg"), new_bytes);
  ::umask(mask);
  EXPECT_EQ(test::read_file(dir.file("new.jpg")), new_bytes);
  EXPECT_EQ(stat_of(dir.file("new.jpg")).st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"new.jpg"});
#endif
}

TEST(FileReplacement, LinkToAFileNotYetThereKeepsBeingALink) {
#ifdef _WIN32
  GTEST_SKIP() << "making a symbolic link takes a privilege on Windows";
#else
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  std::filesystem::create_symlink("real/new.jpg", dir.file("link.jpg"));
  replace_file(dir.file("link.jpg"), new_bytes);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.jpg")));
  EXPECT_EQ(test::read_file(dir.file("real/new.jpg")), new_bytes);
#endif
}

TEST(FileReplacement, RefusalsLeaveTheTargetAsItWas) {
  TempDir dir;
  write_text(dir.file("linked.jpg"), "original");
  std::filesystem::create_hard_link(dir.file("linked.jpg"), dir.file("other-name.jpg"));
  std::filesystem::create_directory(dir.file("folder.jpg"));
  struct Case {
    std::string target;
    std::string text;
  };
  const Case cases[] = {
      {dir.file("linked.jpg"), "it has several hard links, which replacing it would split"},
      {dir.file("folder.jpg"), "not a regular file"},
      // Windows finds a name too long only when the new file takes it, and words it its way.
      {dir.file(std::string(300, 'x')), windows ? "" : "File name too long"},
      {dir.file("missing/a.jpg"),
       "can't create a temporary file in folder " + dir.file("missing") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      replace_file(c.target, new_bytes);
      ADD_FAILURE() << c.target << " was replaced";
    } catch (const std::system_error& error) {
      if (!c.text.empty()) {
        EXPECT_EQ(error.what(), c.text);
      }
    }
  }
  EXPECT_EQ(text_of(dir.file("linked.jpg")), "original");
  EXPECT_EQ(text_of(dir.file("other-name.jpg")), "original");
  // Windows' C runtime, which the standard library asks, counts one link for every file.
  if (!windows) {
    EXPECT_EQ(std::filesystem::hard_link_count(dir.file("linked.jpg")), 2u);
  }
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"folder.jpg", "linked.jpg", "other-name.jpg"}));
}

TEST(FileReplacement, AbandonedReplacementLeavesNothingOfEitherKind) {
  for (TemporaryKind kind : {TemporaryKind::unnamed_if_possible, TemporaryKind::named}) {
    TempDir dir;
    write_text(dir.file("a.jpg"), "original");
    {
      FileReplacement replacement(dir.file("a.jpg"), kind);
      replacement.write(new_bytes.data(), new_bytes.size());
#ifndef _WIN32
      // Until it is complete the temporary file is nobody else's to read.
      struct stat st {};
      ASSERT_EQ(::fstat(replacement.descriptor(), &st), 0);
      EXPECT_EQ(st.st_mode & 077, 0u);
#endif
    }
    EXPECT_EQ(text_of(dir.file("a.jpg")), "original");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"a.jpg"});
  }
}

// A child writes half of a replacement, says so through a pipe and waits to be ended.
#ifndef _WIN32
void expect_signal_leaves_nothing(TemporaryKind kind, int signal_number) {
  SCOPED_TRACE(signal_number);
  TempDir dir;
  write_text(dir.file("a.jpg"), "original");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileReplacement replacement(dir.file("a.jpg"), kind);
    const std::vector<uint8_t> half(1 << 20, 0x55);
    replacement.write(half.data(), half.size());
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  if (kind == TemporaryKind::named) {
    EXPECT_EQ(entries(dir).size(), 2u);  // the named file is there until the signal
  }
  ::kill(child, signal_number);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
  EXPECT_EQ(text_of(dir.file("a.jpg")), "original");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"a.jpg"});
}
#endif

TEST(FileReplacement, SignalsDuringTheWriteLeaveTheOriginalAndNoStrayFile) {
#ifdef _WIN32
  GTEST_SKIP() << "ends a forked child with POSIX signals";
#else
  expect_signal_leaves_nothing(TemporaryKind::unnamed_if_possible, SIGKILL);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    expect_signal_leaves_nothing(TemporaryKind::named, signal_number);
  }
#endif
}

// A termination signal that arrives, on any thread, while a replacement is being linked in
// and renamed waits until that is done: the new file is in place, nothing is left under a
// temporary name, and the process then ends by the signal as it would have.
TEST(FileReplacement, SignalsWaitForTheLinkAndRename) {
#ifdef _WIN32
  GTEST_SKIP() << "ends a forked child with POSIX signals";
#else
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    write_text(dir.file("a.jpg"), "original");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      {
        const TerminationWindow window;
        // Another thread takes the signal (it has not blocked it) and must wait for us.
        std::thread([signal_number] { ::kill(::getpid(), signal_number); }).join();
        ::usleep(100000);
        replace_file(dir.file("a.jpg"), new_bytes);
      }
      ::pause();  // the signal ends the process here
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(test::read_file(dir.file("a.jpg")), new_bytes);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"a.jpg"});
  }
#endif
}

// A file saved under the target's name after the last look before the rename (which no look
// can rule out) is never replaced: it stands, the replacement is refused as a change during
// the run, and only the new file goes. A second save while the first one is put back stands
// too, the first one kept beside it.
TEST(FileReplacement, SaveJustBeforeTheRenameStands) {
#ifdef _WIN32
  GTEST_SKIP() << "watches the POSIX call that swaps two names";
#else
  {
    TempDir probe;
    write_text(probe.file("a"), "a");
    write_text(probe.file("b"), "b");
    if (::syscall(SYS_renameat2, AT_FDCWD, probe.file("a").c_str(), AT_FDCWD, probe.file("b").c_str(),
                  RENAME_EXCHANGE) != 0) {
      GTEST_SKIP() << "this file system cannot swap two names: " << std::strerror(errno);
    }
  }
  struct Case {
    std::vector<std::string> saves;
    std::string target;      // what the name holds at the end
    std::string kept_aside;  // what a temporary name holds, if any
  };
  const std::string rewritten(new_bytes.begin(), new_bytes.end());
  const Case cases[] = {
      {{}, rewritten, ""},
      {{"saved"}, "saved", ""},
      {{"saved", "saved again"}, "saved again", "saved"},
  };
  for (const TemporaryKind kind : {TemporaryKind::unnamed_if_possible, TemporaryKind::named}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.saves.size());
      TempDir dir;
      const std::string target = dir.file("a.jpg");
      write_text(target, "original");
      bool refused = false;
      {
        FileReplacement replacement(target, kind);
        replacement.expect_unchanged(*state_of_path(target));
        replacement.write(new_bytes.data(), new_bytes.size());
        swap_watch = {target, c.saves, 0};
        try {
          replacement.commit();
        } catch (const std::system_error& error) {
          refused = error.code() == ReplacementRefusal::changed_during_run;
          if (!refused) ADD_FAILURE() << error.what();
        }
        swap_watch = {};
      }
      EXPECT_EQ(refused, !c.saves.empty());
      EXPECT_EQ(text_of(target), c.target);
      std::vector<std::string> aside;
      for (const std::string& name : entries(dir)) {
        if (name != "a.jpg") aside.push_back(text_of(dir.file(name)));
      }
      EXPECT_EQ(aside,
                c.kept_aside.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.kept_aside});
    }
  }
#endif
}

// Run as root: owner and group stay, set-ID bits with them; a caller who may not give the
// file back to its owner gets it, and the set-ID bits go.
TEST(FileReplacement, OwnerAndGroupStayWhereTheCallerMaySetThem) {
#ifdef _WIN32
  GTEST_SKIP() << "changes owners and acts as another user with POSIX calls";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files of other users";
  constexpr uid_t nobody = 65534;
  constexpr gid_t nogroup = 65534;
  TempDir dir;
  const std::string target = dir.file("a.jpg");
  write_text(target, "original");
  ASSERT_EQ(::chown(target.c_str(), nobody, nogroup), 0);
  ASSERT_EQ(::chmod(target.c_str(), 06755), 0);
  replace_file(target, new_bytes);
  struct stat st = stat_of(target);
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_gid, nogroup);
  EXPECT_EQ(st.st_mode & 07777, 06755u);

  // Root's file in nobody's group, replaced by nobody: the group stays, the owner cannot.
  ASSERT_EQ(::chown(target.c_str(), 0, nogroup), 0);
  ASSERT_EQ(::chmod(target.c_str(), 02775), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) _exit(3);
    try {
      replace_file(target, new_bytes);
    } catch (...) {
      _exit(4);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  st = stat_of(target);
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_gid, nogroup);
  EXPECT_EQ(st.st_mode & 07777, 0775u);
#endif
}

}  // namespace
}  // namespace plorvex

namespace plorvex {
namespace {

// A file the caller may write in a folder the caller may not: the reason names the folder,
// which replacing needs (run as root, the test acts as nobody).
TEST(FileReplacement, FolderNotWritableIsTheReasonGiven) {
#ifdef _WIN32
  GTEST_SKIP() << "acts as another user with POSIX calls in a forked child";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  write_text(dir.file("a.jpg"), "original");
  ASSERT_EQ(::chmod(dir.file("a.jpg").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    std::string text = "replaced";
    try {
      replace_file(dir.file("a.jpg"), new_bytes);
    } catch (const std::system_error& error) {
      text = error.what();
    }
    (void)!::write(report[1], text.data(), text.size());
    _exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(text, "can't create a temporary file in folder " + dir.path() + ": Permission denied");
  EXPECT_EQ(text_of(dir.file("a.jpg")), "original");
#endif
}

}  // namespace
}  // namespace plorvex
