/*
 * Decides by a chain of early returns whether the writer's JFIF marker can go, and then clears
 * emit_jfif, the one field it changes.
 */
#include "metadata/jfif_omission.h"

#include "codec/common/markers.h"
#include "codec/decode/decompressor.h"
#include "codec/encode/compressor.h"

namespace plorvex {

namespace {

bool ycbcr_identifiers(const Compressor& c) {
  if (c.component_count == 1) return true;
  if (c.component_count != 3 || c.color_space != ColorSpace::ycbcr) return false;
  for (int i = 0; i < 3; ++i) {
    // The order counts as well: identifiers 1, 3, 2 fail at i = 1, where 2 is expected.
    if (c.components[i].id != i + 1) return false;
  }
  return true;
}

}  // namespace

void omit_empty_jfif(const Decompressor& d, Compressor& c) {
  if (!c.params.best_coding || c.params.arithmetic_coding || !c.emit_jfif || c.emit_adobe) return;
  if (c.jfif.units != 0 || c.jfif.x_density != c.jfif.y_density || !ycbcr_identifiers(c)) return;
  for (const SavedMarker* m = d.saved_markers; m != nullptr; m = m->next) {
    if (m->code == marker_app0 || m->code == marker_app14) return;
  }
  c.emit_jfif = false;
}

}  // namespace plorvex
