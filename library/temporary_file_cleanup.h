#pragma once

// Named temporary files that must not outlive a run ended by SIGINT, SIGTERM, SIGHUP or
// SIGPIPE (on Windows: Ctrl+C, Ctrl+Break or the console closed).
// While a name is registered, those signals (when they would end the process) first
// remove it. Registration is safe from several threads at once.

#ifndef _WIN32
#include <signal.h>
#endif

namespace plorvex {

// Remembers path for removal on a fatal signal; returns a slot for forget_temporary_file,
// or -1 when every slot is taken (the file is then only removed by its owner).
int remember_temporary_file(const char* path);
void forget_temporary_file(int slot);

// While one lives, SIGINT, SIGTERM, SIGHUP and SIGPIPE wait: they are blocked on this thread,
// and a handler running on another one waits (up to ten seconds) until every window has
// closed. It spans linking a complete temporary file under a name and renaming it over its
// target, so that no signal leaves the complete file behind under its temporary name. Only
// SIGKILL (or a power loss) in that window of two system calls still can: the file is then
// a complete ".quelvix-XXXXXXXXXXXX" beside its target. Throws std::system_error when the
// process is already ending.
class TerminationWindow {
 public:
  TerminationWindow();
  ~TerminationWindow();
  TerminationWindow(const TerminationWindow&) = delete;
  TerminationWindow& operator=(const TerminationWindow&) = delete;

 private:
#ifndef _WIN32
  sigset_t previous_mask_;
#endif
};

}  // namespace plorvex
