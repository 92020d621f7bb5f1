#include "library/temporary_file_table.h"

#include <atomic>
#include <cstring>

namespace plorvex {

namespace {

// The one process-wide table of this layer: a signal handler can only find the names it
// must remove in static storage. Slots are claimed with atomics, so no lock is held when a
// signal arrives.
constexpr int slot_count = 64;
constexpr size_t path_capacity = 4096;
enum class SlotState : int { free = 0, filling = 1, active = 2 };

struct Slot {
  std::atomic<SlotState> state{SlotState::free};
  char path[path_capacity];
};

Slot slots[slot_count];

// Threads between linking a complete temporary file under its name and renaming it over its
// target; a handler running on another thread waits for them, so that the rename, not the
// end of the process, comes first.
std::atomic<int> windows_open{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

int claim_temporary_slot(const char* path) {
  if (std::strlen(path) >= path_capacity) return -1;
  for (int i = 0; i < slot_count; ++i) {
    SlotState expected = SlotState::free;
    if (slots[i].state.compare_exchange_strong(expected, SlotState::filling)) {
      std::strcpy(slots[i].path, path);
      slots[i].state.store(SlotState::active);
      return i;
    }
  }
  return -1;
}

void release_temporary_slot(int slot) {
  if (slot >= 0 && slot < slot_count) slots[slot].state.store(SlotState::free);
}

void remove_temporary_files(void (*remove)(const char* path)) {
  for (Slot& slot : slots) {
    if (slot.state.load() == SlotState::active) remove(slot.path);
  }
}

bool open_termination_window() {
  windows_open.fetch_add(1);
  if (!ending.load()) return true;
  windows_open.fetch_sub(1);
  return false;
}

void close_termination_window() { windows_open.fetch_sub(1); }

void end_run_after_open_windows(void (*pause)()) {
  ending.store(true);
  for (int waited = 0; windows_open.load() > 0 && waited < 10000; ++waited) pause();
}

}  // namespace plorvex
