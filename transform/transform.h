#pragma once

// Lossless transforms on quantized DCT blocks: planning (geometry, crop, trim, perfect,
// parameter adjustment, Exif dimensions) and the block-level moves.

#include <cstdint>

#include "codec/decode/decompressor.h"
#include "codec/encode/compressor.h"

namespace plorvex {

enum class TransformCode : int32_t {
  none = 0,
  flip_horizontal = 1,
  flip_vertical = 2,
  transpose = 3,
  transverse = 4,
  rotate_90 = 5,
  rotate_180 = 6,
  rotate_270 = 7,
};

// What a transform does to the picture: whether it exchanges rows and columns, and whether
// it then mirrors the result left to right (across) or top to bottom (down). Planning, the
// perfect and trim rules and the block moves all read these.
struct TransformTraits {
  bool transposes;
  bool mirrors_across;
  bool mirrors_down;
};

constexpr TransformTraits transform_traits(TransformCode t) {
  constexpr TransformTraits table[] = {
      {false, false, false},  // none
      {false, true, false},   // flip_horizontal
      {false, false, true},   // flip_vertical
      {true, false, false},   // transpose
      {true, true, true},     // transverse
      {true, true, false},    // rotate_90
      {false, true, true},    // rotate_180
      {true, false, true},    // rotate_270
  };
  return table[static_cast<int32_t>(t)];
}

enum class CropValueState : int32_t {
  unset = 0,
  set = 1,
  from_far_edge = 2,  // an offset written with "-", counted from the right or bottom edge
  forced = 3,         // a size written with an "f" suffix, kept exactly
};

struct TransformInfo {
  // Request, filled from the switches.
  TransformCode transform = TransformCode::none;
  bool perfect = false;
  bool trim = false;
  bool force_grayscale = false;
  bool crop = false;
  uint32_t crop_width = 0;
  CropValueState crop_width_set = CropValueState::unset;
  uint32_t crop_height = 0;
  CropValueState crop_height_set = CropValueState::unset;
  uint32_t crop_x_offset = 0;
  CropValueState crop_x_offset_set = CropValueState::unset;
  uint32_t crop_y_offset = 0;
  CropValueState crop_y_offset_set = CropValueState::unset;
  // Computed by request_transform_workspace.
  int32_t component_count = 0;
  VirtualBlockArray** workspace_arrays = nullptr;
  uint32_t output_width = 0;
  uint32_t output_height = 0;
  uint32_t x_crop_imcus = 0;
  uint32_t y_crop_imcus = 0;
  int32_t imcu_width = 0;
  int32_t imcu_height = 0;
};

bool parse_crop_spec(TransformInfo& info, const char* text);
bool transform_is_perfect(uint32_t width, uint32_t height, int32_t imcu_width, int32_t imcu_height,
                          TransformCode transform);
bool request_transform_workspace(Decompressor& d, TransformInfo& info);
VirtualBlockArray** adjust_transform_parameters(Decompressor& d, Compressor& c,
                                                VirtualBlockArray** source_arrays, TransformInfo& info);
void execute_transform(Decompressor& d, Compressor& c, VirtualBlockArray** source_arrays,
                       TransformInfo& info);

}  // namespace plorvex
