/*
 * Checks how OutputFile brings written bytes to a target: they stay out of a regular file until
 * commit(), and an object destroyed without it leaves the old file in place. The tests construct,
 * write, commit and destroy, and look at the folder between and after these steps. Devices are
 * written directly, and a target that can't be opened ends the run with status 1 in the
 * constructor.
 */
#include "tool/output_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "tool_test_helpers.h"

namespace plorvex {
namespace {

const uint8_t payload[] = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
// Built with an explicit length, as the array has no terminating zero.
const std::string payload_text(reinterpret_cast<const char*>(payload), sizeof(payload));

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a regular
// file's 0100644 gives 0644. If stat fails, the zeroed struct gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}
#endif

// The settings keep their defaults, hence the name quelvix at the start of the expected messages.
class OutputFileTest : public ::testing::Test {
 protected:
  ToolSettings settings;
  test::ScratchDir dir;
};

TEST_F(OutputFileTest, NewFileAppearsOnlyAtCommit) {
  const std::string target = dir.path("new.jpg");
#ifndef _WIN32  // Windows has no umask
  // With a known mask a new file's mode is predictable: 0666 & ~022 = 0644. The mask belongs to
  // the whole process, so the old one is put back afterwards.
  const mode_t mask = ::umask(022);
#endif
  {
    OutputFile out(settings, target.c_str());
    EXPECT_TRUE(out.write(payload, sizeof(payload)));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(out.commit());
  }
  EXPECT_EQ(test::read_text(target), payload_text);
#ifndef _WIN32
  ::umask(mask);
  EXPECT_EQ(mode_of(target), 0644u);
#endif
  // Listed after the object is gone, so a leftover temporary file would be a second entry.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"new.jpg"});
}

TEST_F(OutputFileTest, ReplacingKeepsPermissionBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits (the collection tests check the attributes)";
#else
  const std::string target = dir.path("old.jpg");
  dir.write("old.jpg", "original");
  // Differs from the 0644 that a new file gets under the common mask 022, so kept bits can be told
  // from fresh ones.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  {
    OutputFile out(settings, target.c_str());
    EXPECT_TRUE(out.write(payload, sizeof(payload)));
    EXPECT_EQ(test::read_text(target), "original");
    EXPECT_TRUE(out.commit());
  }
  EXPECT_EQ(test::read_text(target), payload_text);
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.jpg"});
#endif
}

TEST_F(OutputFileTest, AbandonedRunLeavesTargetAndNoTemporaryFile) {
  const std::string target = dir.path("keep.jpg");
  dir.write("keep.jpg", "original");
  {
    OutputFile out(settings, target.c_str());
    // No commit() follows, so the destructor has to discard the bytes.
    EXPECT_TRUE(out.write(payload, sizeof(payload)));
  }
  EXPECT_EQ(test::read_text(target), "original");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.jpg"});
}

TEST_F(OutputFileTest, SymbolicLinkKeepsPointingAtTheReplacedFile) {
  if (windows) GTEST_SKIP() << "making a symbolic link takes a privilege on Windows";
  dir.write("real.jpg", "original");
  const std::string link = dir.path("link.jpg");
  std::filesystem::create_symlink(dir.path("real.jpg"), link);
  {
    OutputFile out(settings, link.c_str());
    EXPECT_TRUE(out.write(payload, sizeof(payload)));
    EXPECT_TRUE(out.commit());
  }
  // A rename onto the link's own path would turn the link into a regular file; the replacement has
  // to happen at the path it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(test::read_text(dir.path("real.jpg")), payload_text);
}

TEST_F(OutputFileTest, DevicesAreWrittenDirectly) {
  const char* const null_device = windows ? "NUL" : "/dev/null";
  OutputFile out(settings, null_device);
  EXPECT_TRUE(out.write(payload, sizeof(payload)));
  EXPECT_TRUE(out.commit());
  if (!windows) {
    EXPECT_TRUE(std::filesystem::exists(null_device));
  }
}

TEST_F(OutputFileTest, UnopenableTargetsEndTheRunWithTheReason) {
  struct Case {
    std::string target;
    std::string reason;
  };
  std::vector<Case> cases = {
      {dir.path("no/such/dir.jpg"),
       "can't create a temporary file in folder " + dir.path("no/such") + ": No such file or directory"},
  };
#ifndef _WIN32  // Windows finds a name too long only when the new file takes it
  // 304 characters, beyond the 255 that common file systems allow for one name.
  cases.push_back({dir.path(std::string(300, 'n') + ".jpg"), "File name too long"});
  if (::geteuid() != 0) {  // permission bits do not stop root
    dir.write("readonly.jpg", "x");
    // Renaming over a file needs write permission for its folder only, so the refusal has to come
    // from a look at the file's own permission.
    ASSERT_EQ(::chmod(dir.path("readonly.jpg").c_str(), 0444), 0);
    cases.push_back({dir.path("readonly.jpg"), "Permission denied"});
  }
#endif
  for (const Case& c : cases) {
    const auto [status, text] =
        test::run_capturing_stderr([&] { OutputFile out(settings, c.target.c_str()); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "quelvix: can't open " + c.target + " for writing: " + c.reason + "\n");
  }
}

TEST_F(OutputFileTest, HardLinkedTargetIsLeftAlone) {
  dir.write("a.jpg", "original");
  std::filesystem::create_hard_link(dir.path("a.jpg"), dir.path("b.jpg"));
  const std::string target = dir.path("a.jpg");
  // Both names share one file. A rename onto a.jpg would give that name a new file and leave b.jpg
  // with the old one, so the constructor refuses.
  const auto [status, text] = test::run_capturing_stderr([&] { OutputFile out(settings, target.c_str()); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(text, "quelvix: can't open " + target +
                      " for writing: it has several hard links, which replacing it would split\n");
  EXPECT_EQ(test::read_text(dir.path("b.jpg")), "original");
}

TEST_F(OutputFileTest, FullDeviceReportsTheWriteError) {
  if (windows) GTEST_SKIP() << "needs a full device (/dev/full), which Windows does not have";
  const auto [status, text] = test::run_capturing_stderr([&] {
    OutputFile out(settings, "/dev/full");
    out.write(payload, sizeof(payload));  // buffered: the failure shows at the flush
    EXPECT_FALSE(out.commit());
  });
  // The failed commit() reports and returns false, leaving the exit status to its caller. The
  // exact text below also shows that the destructor adds no second message.
  EXPECT_EQ(status, -1);
  EXPECT_EQ(text, "quelvix: can't write to /dev/full\n");
}

}  // namespace
}  // namespace plorvex
