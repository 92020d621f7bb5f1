#pragma once

// What the removal of temporary files at a run's end shares on every system: the table of
// the names to remove and the count of open termination windows. Both live in static
// storage and are changed with atomics only, so that a signal handler (or a console
// handler's thread) may use them at any moment.

namespace plorvex {

// A slot holding path, or -1 when every slot is taken or path is too long.
int claim_temporary_slot(const char* path);
void release_temporary_slot(int slot);
// Calls remove with each name held; takes no lock and allocates nothing.
void remove_temporary_files(void (*remove)(const char* path));

// A window opens unless the run is ending (then false, and nothing is counted).
bool open_termination_window();
void close_termination_window();
// Marks the run as ending and waits until no window is open, calling pause between looks
// (at most 10000 times: a pause of 1 ms makes it ten seconds).
void end_run_after_open_windows(void (*pause)());

}  // namespace plorvex
