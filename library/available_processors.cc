#include "library/available_processors.h"

#if defined(__linux__)
#include <sched.h>
#elif defined(__APPLE__)
#include <sys/sysctl.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace plorvex {

namespace {

int whole_processors(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::max(1LL, (quota + period - 1) / period));
}

// cgroup v1's cpu.cfs_quota_us (-1: none) over cpu.cfs_period_us.
int cgroup_v1_processors() {
  std::ifstream quota_file("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
  std::ifstream period_file("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  long long quota = 0, period = 0;
  if (!(quota_file >> quota) || !(period_file >> period)) return 0;
  return whole_processors(quota, period);
}

// The quota of cgroup v2's cpu.max ("max 100000" or "150000 100000") as whole processors,
// rounded up, or of cgroup v1; 0 when there is none.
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
    return quota == "max" ? 0 : whole_processors(std::stoll(quota), period);
  }
  return cgroup_v1_processors();
}

}  // namespace

int available_processors() {
  int count = 0;
#ifdef __linux__
  // The processors this process may run on, which may be fewer than the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#elif defined(__APPLE__)
  // The processors in use now, which a low-power mode may make fewer than the machine has.
  int active = 0;
  size_t size = sizeof active;
  if (sysctlbyname("hw.activecpu", &active, &size, nullptr, 0) == 0) count = active;
#endif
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
