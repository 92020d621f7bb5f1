/*
 * Settles a thread count from the first source that gives one: the caller's request, the
 * environment variable, then the processors divided among the concurrent jobs.
 */
#include "library/search_threads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "library/available_processors.h"

namespace plorvex {

namespace {

constexpr long max_threads = 1024;

}  // namespace

// The variable's value when it is a plain decimal count in range, else 0.
int search_threads_from_environment() {
  const char* text = std::getenv("QUELVIX_THREADS");
  // strtol would skip leading blanks and accept a sign, so the first character has to be a digit
  // already.
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > max_threads) return 0;
  return static_cast<int>(value);
}

int search_threads(int requested, int jobs) {
  if (requested >= 1) return requested;
  if (const int from_environment = search_threads_from_environment(); from_environment > 0)
    return from_environment;
  return std::max(1, available_processors() / std::max(1, jobs));
}

}  // namespace plorvex
