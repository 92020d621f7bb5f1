// The scan search when its threads cannot code a candidate: every thread's heap fails, the
// job's does not. The job must code each candidate itself and write the one-thread bytes,
// not wait for a result the threads gave up.
//
// This program replaces the C library's allocation functions with ones that forward to it
// and, while armed, refuse every request of 1024 bytes or more from any thread but the one
// that armed them. The refusal is the only fault: it reaches a search thread through its own
// memory manager, as running out of memory would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "plorvex/rewrite.h"
#include "support/test_files.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
}

namespace {

constexpr size_t smallest_refused = 1024;

std::atomic<bool> armed{false};
std::atomic<long> refusals{0};
thread_local bool arming_thread = false;

bool refuse(size_t size) {
  if (size < smallest_refused || arming_thread || !armed.load(std::memory_order_relaxed)) return false;
  refusals.fetch_add(1, std::memory_order_relaxed);
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return refuse(size) ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) {
  return count != 0 && refuse(count * size) ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) { return refuse(size) ? nullptr : __libc_realloc(pointer, size); }
void free(void* pointer) { __libc_free(pointer); }

}  // extern "C"

namespace plorvex::test {
namespace {

// Ends the program when `done` is not set within the limit: a hung search never returns.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
            static const char message[] = "the rewrite did not end: the search waits for ever\n";
            [[maybe_unused]] const ssize_t written = write(2, message, sizeof message - 1);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

TEST(SearchThreadHeap, CandidatesTheThreadsCannotCodeAreCodedByTheJob) {
  // Big enough for the search to start threads (its frame holds over 2048 blocks).
  const std::vector<uint8_t> input = read_file(data_path("generated/384x256x8_ycbcr_420_interleaved.jpg"));
  RewriteOptions options;
  options.threads = 1;
  const std::vector<uint8_t> serial = rewrite(input, options).output;

  options.threads = 4;
  std::vector<uint8_t> threaded;
  {
    Watchdog watchdog(std::chrono::seconds(120));
    arming_thread = true;
    armed = true;
    threaded = rewrite(input, options).output;
    armed = false;
    arming_thread = false;
  }
  EXPECT_GT(refusals.load(), 0) << "no search thread asked for memory: the threads were not used";
  EXPECT_TRUE(threaded == serial);
}

}  // namespace
}  // namespace plorvex::test
