#include "library/temporary_file_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <system_error>

namespace plorvex {

namespace {

// The one process-wide table of this layer: a signal handler can only find the names it
// must remove in static storage. Slots are claimed with atomics, so no lock is held when a
// signal arrives.
constexpr int slot_count = 64;
enum SlotState : int { slot_free = 0, slot_filling = 1, slot_active = 2 };

struct Slot {
  std::atomic<int> state{slot_free};
  char path[PATH_MAX];
};

Slot slots[slot_count];
// SIGPIPE too: a collection's report piped into a program that stops reading ends the run.
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Threads between linking a complete temporary file under its name and renaming it over its
// target; a handler running on another thread waits for them, so that the rename, not the
// end of the process, comes first.
std::atomic<int> windows_open{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void wait_for_open_windows() {
  const timespec pause = {0, 1000000};
  for (int waited = 0; windows_open.load() > 0 && waited < 10000; ++waited) ::nanosleep(&pause, nullptr);
}

void remove_and_reraise(int signal_number) {
  ending.store(true);
  wait_for_open_windows();
  for (Slot& slot : slots) {
    if (slot.state.load() == slot_active) ::unlink(slot.path);
  }
  // The disposition before ours was the default one: end the process as it would have.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// Handlers go only where the signal would end the process; a program that handles or
// ignores these signals itself (an interpreter, for one) keeps its own behaviour.
void install_handlers() {
  for (int signal_number : handled_signals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction ours {};
    ours.sa_handler = remove_and_reraise;
    sigemptyset(&ours.sa_mask);
    for (int s : handled_signals) sigaddset(&ours.sa_mask, s);
    sigaction(signal_number, &ours, nullptr);
  }
}

}  // namespace

int remember_temporary_file(const char* path) {
  static std::once_flag installed;
  std::call_once(installed, install_handlers);
  if (std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < slot_count; ++i) {
    int expected = slot_free;
    if (slots[i].state.compare_exchange_strong(expected, slot_filling)) {
      std::strcpy(slots[i].path, path);
      slots[i].state.store(slot_active);
      return i;
    }
  }
  return -1;
}

void forget_temporary_file(int slot) {
  if (slot >= 0 && slot < slot_count) slots[slot].state.store(slot_free);
}

TerminationWindow::TerminationWindow() {
  static std::once_flag installed;
  std::call_once(installed, install_handlers);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : handled_signals) sigaddset(&blocked, s);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask_);
  windows_open.fetch_add(1);
  if (ending.load()) {
    // The process is ending: nothing may be linked in any more.
    windows_open.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    throw std::system_error(std::make_error_code(std::errc::interrupted), "the run is ending");
  }
}

TerminationWindow::~TerminationWindow() {
  windows_open.fetch_sub(1);
  // A signal that arrived meanwhile is handled here, after the rename.
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace plorvex
