#include "codec/decode/decompressor.h"
#include "transform/transform.h"

namespace plorvex {

// Interim planner: only the identity is supported until the transform engine lands.
bool parse_crop_spec(TransformInfo& info, const char*) {
  info.crop = false;
  return false;
}

bool transform_is_perfect(uint32_t, uint32_t, int32_t, int32_t, TransformCode) { return true; }

bool request_transform_workspace(Decompressor& d, TransformInfo& info) {
  if (info.transform != none || info.crop || info.force_grayscale || info.trim || info.perfect) {
    fatal(d, msg_not_compiled);
  }
  info.component_count = d.component_count;
  info.output_width = d.width;
  info.output_height = d.height;
  info.imcu_width = d.max_h_sampling * block_size;
  info.imcu_height = d.max_v_sampling * block_size;
  info.x_crop_imcus = info.y_crop_imcus = 0;
  info.workspace_arrays = nullptr;
  return true;
}

VirtualBlockArray** adjust_transform_parameters(Decompressor&, Compressor& c, VirtualBlockArray** source_arrays,
                                                TransformInfo& info) {
  c.width = info.output_width;
  c.height = info.output_height;
  return info.workspace_arrays != nullptr ? info.workspace_arrays : source_arrays;
}

void execute_transform(Decompressor&, Compressor&, VirtualBlockArray**, TransformInfo&) {}

}  // namespace plorvex
