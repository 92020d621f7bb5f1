#include "codec/decode/progression_rules.h"

namespace plorvex {

namespace {

constexpr int32_t max_successive_al = 13;

}  // namespace

void check_progressive_parameters(Decompressor& d) {
  bool bad = false;
  if (d.Ss == 0) {
    bad = d.Se != 0;
  } else {
    bad = d.Ss > d.Se || d.Se > 63 || d.layout.scan_component_count != 1;
  }
  if (d.Ah != 0 && d.Al != d.Ah - 1) bad = true;
  if (d.Al > max_successive_al) bad = true;
  if (bad) fatal(d, msg_bad_progression, {d.Ss, d.Se, d.Ah, d.Al});
}

// coef_status[c][k] is the Al of the last scan that coded coefficient k of component c; a
// scan must continue where the previous one of its coefficients stopped.
void update_progression_status(Decompressor& d) {
  for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
    const int32_t c = d.layout.scan_components[ci]->index;
    int32_t* status = d.coef_status[c];
    if (d.Ss != 0 && status[0] < 0) warn(d, msg_warn_bogus_progression, {c, 0});
    for (int32_t k = d.Ss; k <= d.Se; ++k) {
      const int32_t expected_ah = status[k] < 0 ? 0 : status[k];
      if (d.Ah != expected_ah) warn(d, msg_warn_bogus_progression, {c, k});
      status[k] = d.Al;
    }
  }
}

}  // namespace plorvex
