#include "library/available_processors.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace plorvex {

namespace {

// The quota of cgroup v2's cpu.max ("max 100000" or "150000 100000") as whole processors,
// rounded up; 0 when there is none.
int cgroup_processors() {
  std::string group;
  std::ifstream cgroup("/proc/self/cgroup");
  for (std::string line; std::getline(cgroup, line);) {
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  for (const std::string& path :
       {"/sys/fs/cgroup" + group + "/cpu.max", std::string("/sys/fs/cgroup/cpu.max")}) {
    std::ifstream file(path);
    std::string quota;
    long long period = 0;
    if (!(file >> quota >> period)) continue;
    if (quota == "max" || period <= 0) return 0;
    const long long q = std::stoll(quota);
    return q > 0 ? static_cast<int>(std::max(1LL, (q + period - 1) / period)) : 0;
  }
  return 0;
}

}  // namespace

int available_processors() {
  int count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  try {
    const int quota = cgroup_processors();
    if (quota > 0) count = std::min(count, quota);
  } catch (const std::exception&) {
    // an unreadable quota is no quota
  }
  return std::max(1, count);
}

}  // namespace plorvex
