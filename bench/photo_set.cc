/*
 * Loads the whole photo set into memory up front, so file reading stays out of the timed loops,
 * and sets the allocator's process-wide thresholds.
 */
#include "photo_set.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace plorvex::bench {

namespace fs = std::filesystem;

std::vector<Photo> load_photos() {
  const char* env = std::getenv("PLORVEX_PHOTOS");
  const fs::path folder = env != nullptr ? env : PLORVEX_DEFAULT_PHOTOS;
  std::vector<fs::path> paths;
  // A missing folder leaves the list empty and so ends in the same message and exit as a folder
  // without photos.
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      // The comparison is case-sensitive: a.JPG is skipped.
      if (entry.path().extension() == ".jpg") paths.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order.
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr, "no .jpg files in %s (set PLORVEX_PHOTOS or run scripts/fetch_photos.sh)\n",
                 folder.c_str());
    std::exit(1);
  }
  std::vector<Photo> photos;
  for (const fs::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    photos.push_back(
        {path.stem().string(), {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
  }
  return photos;
}

void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace plorvex::bench
