#include "library/temporary_file_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "library/temporary_file_table.h"

namespace plorvex {

namespace {

// SIGPIPE too: a collection's report piped into a program that stops reading ends the run.
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void pause_a_millisecond() {
  const timespec pause = {0, 1000000};
  ::nanosleep(&pause, nullptr);
}

void remove_file(const char* path) { ::unlink(path); }

void remove_and_reraise(int signal_number) {
  end_run_after_open_windows(pause_a_millisecond);
  remove_temporary_files(remove_file);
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
  return claim_temporary_slot(path);
}

void forget_temporary_file(int slot) { release_temporary_slot(slot); }

TerminationWindow::TerminationWindow() {
  static std::once_flag installed;
  std::call_once(installed, install_handlers);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : handled_signals) sigaddset(&blocked, s);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask_);
  if (!open_termination_window()) {
    // The process is ending: nothing may be linked in any more.
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    throw std::system_error(std::make_error_code(std::errc::interrupted), "the run is ending");
  }
}

TerminationWindow::~TerminationWindow() {
  close_termination_window();
  // A signal that arrived meanwhile is handled here, after the rename.
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace plorvex
