/*
 * Checks how the number of search threads is decided: an explicit request comes first, then the
 * environment variable, then the processors divided among the jobs. The variable belongs to the
 * whole process, so each test sets it before asking.
 */
#include "library/search_threads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "library/available_processors.h"

namespace plorvex {
namespace {

// QUELVIX_THREADS set to value, or removed when value is null.
void set_threads_variable(const char* value) {
#ifdef _WIN32
  ::_putenv_s("QUELVIX_THREADS", value == nullptr ? "" : value);  // "" removes it there
#else
  if (value == nullptr) {
    ::unsetenv("QUELVIX_THREADS");
  } else {
    ::setenv("QUELVIX_THREADS", value, 1);
  }
#endif
}

class SearchThreadsTest : public ::testing::Test {
 protected:
  // Leaves no value behind for the next test, also when an assertion ends this one early.
  ~SearchThreadsTest() override { set_threads_variable(nullptr); }
};

TEST_F(SearchThreadsTest, RequestThenVariableThenProcessorsSharedAmongJobs) {
  const int processors = available_processors();
  set_threads_variable(nullptr);
  EXPECT_EQ(search_threads(0), processors);
  EXPECT_EQ(search_threads(0, processors), 1);
  EXPECT_EQ(search_threads(0, 4 * processors), 1);  // never below one
  EXPECT_EQ(search_threads(0, 2), std::max(1, processors / 2));
  set_threads_variable("3");
  EXPECT_EQ(search_threads(0), 3);
  EXPECT_EQ(search_threads(0, 8), 3);  // the variable is not shared out
  EXPECT_EQ(search_threads(2), 2);     // an explicit request wins
}

TEST_F(SearchThreadsTest, VariableThatIsNotACountInRangeIsIgnored) {
  const int processors = available_processors();
  // The accepted counts are 1 to 1024: 1025 is the first one above, and the twenty nines overflow
  // even a 64-bit integer.
  for (const char* value : {"", "0", "-2", "+2", " 2", "2x", "abc", "1025", "99999999999999999999"}) {
    set_threads_variable(value);
    EXPECT_EQ(search_threads(0), processors) << '"' << value << '"';
  }
  set_threads_variable("1024");
  EXPECT_EQ(search_threads(0), 1024);
}

}  // namespace
}  // namespace plorvex
