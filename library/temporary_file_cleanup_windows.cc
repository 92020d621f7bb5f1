// The console's Ctrl+C, Ctrl+Break and close events run their handler on a thread of their
// own: it waits for the open windows, removes the registered files and lets the default
// handler end the process.

#include <windows.h>

#include <mutex>
#include <system_error>

#include "library/temporary_file_cleanup.h"
#include "library/temporary_file_table.h"
#include "library/windows_calls.h"

namespace plorvex {

namespace {

void pause_a_millisecond() { Sleep(1); }

void remove_file(const char* path) { DeleteFileW(wide_name(path).c_str()); }

BOOL WINAPI remove_on_console_event(DWORD) {
  end_run_after_open_windows(pause_a_millisecond);
  remove_temporary_files(remove_file);
  return FALSE;  // the next handler, the default one, ends the process
}

void install_handler() { SetConsoleCtrlHandler(remove_on_console_event, TRUE); }

}  // namespace

int remember_temporary_file(const char* path) {
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  return claim_temporary_slot(path);
}

void forget_temporary_file(int slot) { release_temporary_slot(slot); }

TerminationWindow::TerminationWindow() {
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  if (!open_termination_window())
    throw std::system_error(std::make_error_code(std::errc::interrupted), "the run is ending");
}

TerminationWindow::~TerminationWindow() { close_termination_window(); }

}  // namespace plorvex
