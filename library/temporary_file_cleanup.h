#pragma once

// Named temporary files that must not outlive a run ended by SIGINT, SIGTERM, SIGHUP or
// SIGPIPE.
// While a name is registered, those signals (when they would end the process) first
// remove it. Registration is safe from several threads at once.

namespace plorvex {

// Remembers path for removal on a fatal signal; returns a slot for forget_temporary_file,
// or -1 when every slot is taken (the file is then only removed by its owner).
int remember_temporary_file(const char* path);
void forget_temporary_file(int slot);

}  // namespace plorvex
