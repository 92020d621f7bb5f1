#pragma once

// How a scan header's component identifier names a frame component. T.81 B.2.3 leaves
// repeated identifiers open; this system's rule: scan components follow frame order, so
// scan position i is looked up from frame position i on, only the first four frame
// components can be named, and the first match wins. The reader finds components this
// way, and the writer refuses a scan that the rule would resolve to another component
// (a frame of components 3, 2, 3 cannot have a scan of its last component alone).

#include <algorithm>
#include <cstdint>

#include "codec/common/records.h"

namespace plorvex {

// The frame position named by id at scan position position, or -1 when none.
inline int32_t find_scan_component(const ComponentInfo* components, int32_t component_count, int32_t position,
                                   int32_t id) {
  const int32_t searched_end = std::min(component_count, max_scan_components);
  for (int32_t k = position; k < searched_end; ++k) {
    if (components[k].id == id) return k;
  }
  return -1;
}

}  // namespace plorvex
