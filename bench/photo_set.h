#pragma once

// The photos the benchmarks run over: every .jpg in the folder named by PLORVEX_PHOTOS, else
// in bench/photos (which scripts/fetch_photos.sh fills).

#include <cstdint>
#include <string>
#include <vector>

namespace plorvex::bench {

struct Photo {
  std::string name;  // file name without the extension
  std::vector<uint8_t> bytes;
};

// The photos in name order; prints where it looked and exits when there are none.
std::vector<Photo> load_photos();

// Keeps freed memory in the heap instead of returning it to the system after every image, so
// that the benchmarks measure coding rather than page faults.
void keep_freed_memory();

}  // namespace plorvex::bench
