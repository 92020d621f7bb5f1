#pragma once

namespace plorvex {

// The processors this process may run on: its affinity mask, lowered by a cgroup CPU quota
// (cpu.max) when one is set; at least 1.
int available_processors();

}  // namespace plorvex
