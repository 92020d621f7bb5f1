/*
 * Checks how search_threads picks a thread count: an explicit request first, then QUELVIX_THREADS,
 * then the processor count divided among the jobs.
 */
#include "library/search_threads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "library/available_processors.h"

namespace plorvex {
namespace {

class SearchThreadsTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so a value left set would reach tests that run
  // later.
  ~SearchThreadsTest() override { ::unsetenv("QUELVIX_THREADS"); }
};

TEST_F(SearchThreadsTest, RequestThenVariableThenProcessorsSharedAmongJobs) {
  const int processors = available_processors();
  ::unsetenv("QUELVIX_THREADS");
  EXPECT_EQ(search_threads(0), processors);
  EXPECT_EQ(search_threads(0, processors), 1);
  EXPECT_EQ(search_threads(0, 4 * processors), 1);  // never below one
  EXPECT_EQ(search_threads(0, 2), std::max(1, processors / 2));
  ::setenv("QUELVIX_THREADS", "3", 1);
  EXPECT_EQ(search_threads(0), 3);
  EXPECT_EQ(search_threads(0, 8), 3);  // the variable is not shared out
  EXPECT_EQ(search_threads(2), 2);     // an explicit request wins
}

TEST_F(SearchThreadsTest, VariableThatIsNotACountInRangeIsIgnored) {
  const int processors = available_processors();
  // 1025 is one past the largest count accepted below, 1024, and the last value does not fit in 64
  // bits.
  for (const char* value : {"", "0", "-2", "+2", " 2", "2x", "abc", "1025", "99999999999999999999"}) {
    ::setenv("QUELVIX_THREADS", value, 1);
    EXPECT_EQ(search_threads(0), processors) << '"' << value << '"';
  }
  ::setenv("QUELVIX_THREADS", "1024", 1);
  EXPECT_EQ(search_threads(0), 1024);
}

}  // namespace
}  // namespace plorvex
