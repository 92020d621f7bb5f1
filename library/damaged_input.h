#pragma once

// The reason a damaged file is left as it is: a rewrite that gave warnings holds zeros where
// the file still has bytes the reader could not use, so putting it in the file's place would
// destroy them.

#include <string>

namespace plorvex {

inline std::string damaged_data_reason(int warning_count) {
  return "damaged data (" + std::to_string(warning_count) + (warning_count == 1 ? " warning" : " warnings") +
         "), left unchanged";
}

}  // namespace plorvex
