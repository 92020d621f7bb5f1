// The files a collection run takes and the order in which its jobs start them.

#include <gtest/gtest.h>

#include "plorvex/collection.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

// Each file is selected with its size; the largest start first, equal sizes in their order
// (the report keeps the order of selection whatever the start order).
TEST(FileSelection, LargestFilesStartFirst) {
  TempDir dir;
  const size_t sizes[] = {10, 300, 0, 300, 5000, 10};
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    names.push_back(dir.file("f" + std::to_string(i) + ".jpg"));
    write_file(names.back(), std::vector<uint8_t>(sizes[i], 0xFF));
  }
  std::vector<FileOutcome> problems;
  const std::vector<SelectedFile> files = select_files(names, false, problems);
  ASSERT_EQ(files.size(), std::size(sizes));
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].size, sizes[i]) << files[i].path;
  EXPECT_EQ(largest_first(files), (std::vector<size_t>{4, 1, 3, 0, 5, 2}));
  EXPECT_TRUE(largest_first({}).empty());
}

}  // namespace
}  // namespace plorvex::test
