#pragma once

// Processors that rewrites running side by side hand on to one another: a job whose files
// have run out gives its processors back, and a scan search still running takes them as
// threads of its own, so that a run over many files does not end with one file on one
// processor.

#include <algorithm>
#include <atomic>

namespace plorvex {

class ProcessorShare {
 public:
  virtual ~ProcessorShare() = default;
  // Up to `most` processors that no job uses now, for the caller to use until it gives
  // them back; 0 when none is free.
  virtual int take(int most) = 0;
  // Processors the caller no longer uses.
  virtual void give(int count) = 0;
};

// The share of a collection run: a count of free processors.
class FreeProcessors final : public ProcessorShare {
 public:
  explicit FreeProcessors(int count) : free_(std::max(0, count)) {}
  int take(int most) override {
    int now = free_.load(std::memory_order_relaxed);
    while (now > 0 && most > 0) {
      const int taken = std::min(now, most);
      if (free_.compare_exchange_weak(now, now - taken)) return taken;
    }
    return 0;
  }
  void give(int count) override {
    if (count > 0) free_.fetch_add(count);
  }

 private:
  std::atomic<int> free_;
};

}  // namespace plorvex
