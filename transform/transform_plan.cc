// Planning a lossless transform: result geometry in whole iMCUs, crop, trim and perfect
// rules, and the destination arrays the block moves need.

#include <cstdint>

#include "codec/decode/decompressor.h"
#include "transform/transform.h"

namespace plorvex {

namespace {

// Compares characters directly, so the result does not depend on the locale. The terminating zero
// is not a digit, which stops the number loop at the end of the text.
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// One or more decimal digits; wraps silently like any unsigned arithmetic.
// A decimal number that fits in 32 bits; a longer one is refused rather than wrapped.
bool read_crop_number(const char*& text, uint32_t& value) {
  if (!is_digit(*text)) return false;
  uint64_t number = 0;
  while (is_digit(*text)) {
    number = number * 10 + static_cast<uint64_t>(*text++ - '0');
    // Tested after each digit, so the 64-bit number cannot overflow before it is refused:
    // 4294967295 passes and 4294967296 fails. On failure value keeps its old content, but text has
    // already moved on.
    if (number > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(number);
  return true;
}

// A missing offset counts as success and leaves the state unset. The sign is kept in the state,
// not in the number, so "-0" differs from "+0": it puts the crop flush with the far edge.
bool read_crop_offset(const char*& text, uint32_t& value, CropValueState& state) {
  if (*text != '+' && *text != '-') return true;
  state = *text == '-' ? CropValueState::from_far_edge : CropValueState::set;
  ++text;
  return read_crop_number(text, value);
}

// Drops the partial iMCU column at the far edge of the result, which the block moves
// could only carry over unmirrored; nothing changes when the crop ends before that edge.
void trim_right_edge(TransformInfo& info, uint32_t full_width) {
  // With a result 100 wide and 16-pixel iMCUs, whole is 6 and equals 100 / 16, so the width
  // becomes 96. A crop from iMCU 2 that is 60 wide has whole 3, and 2 + 3 is not 6, so it stays.
  // The test on whole keeps a result narrower than one iMCU from shrinking to 0.
  const uint32_t whole = info.output_width / info.imcu_width;
  if (whole > 0 && info.x_crop_imcus + whole == full_width / info.imcu_width) {
    info.output_width = whole * info.imcu_width;
  }
}

void trim_bottom_edge(TransformInfo& info, uint32_t full_height) {
  const uint32_t whole = info.output_height / info.imcu_height;
  if (whole > 0 && info.y_crop_imcus + whole == full_height / info.imcu_height) {
    info.output_height = whole * info.imcu_height;
  }
}

// Works in pixels of the result, after any exchange of rows and columns, because output_width and
// output_height hold the full transformed size on entry. On return they hold the cropped size, and
// the offsets are split into whole iMCUs.
void apply_crop(Decompressor& d, TransformInfo& info) {
  if (info.crop_x_offset_set == CropValueState::unset) info.crop_x_offset = 0;
  if (info.crop_y_offset_set == CropValueState::unset) info.crop_y_offset = 0;
  // Refusing these offsets first keeps the subtractions for an unset width or height from wrapping
  // below zero.
  if (info.crop_x_offset >= info.output_width || info.crop_y_offset >= info.output_height) {
    fatal(d, msg_bad_crop_spec);
  }
  if (info.crop_width_set == CropValueState::unset) info.crop_width = info.output_width - info.crop_x_offset;
  if (info.crop_height_set == CropValueState::unset)
    info.crop_height = info.output_height - info.crop_y_offset;
  // The order matters: the sizes are checked against the result before they are subtracted from
  // it, so the unsigned differences in the offset tests cannot wrap.
  if (info.crop_width == 0 || info.crop_width > info.output_width || info.crop_height == 0 ||
      info.crop_height > info.output_height || info.crop_x_offset > info.output_width - info.crop_width ||
      info.crop_y_offset > info.output_height - info.crop_height) {
    fatal(d, msg_bad_crop_spec);
  }
  // A far-edge offset is the gap left beyond the crop: in a result 100 wide, a crop of 40 with
  // offset -10 starts at 100 - 40 - 10 = 50.
  const uint32_t x_offset = info.crop_x_offset_set == CropValueState::from_far_edge
                                ? info.output_width - info.crop_width - info.crop_x_offset
                                : info.crop_x_offset;
  const uint32_t y_offset = info.crop_y_offset_set == CropValueState::from_far_edge
                                ? info.output_height - info.crop_height - info.crop_y_offset
                                : info.crop_y_offset;
  const auto imcu_width = static_cast<uint32_t>(info.imcu_width);
  const auto imcu_height = static_cast<uint32_t>(info.imcu_height);
  // The result can start only at an iMCU boundary, so the start moves back and the width grows by
  // the same amount. With 16-pixel iMCUs, a width of 100 at offset 20 starts at pixel 16 and
  // becomes 104; a forced width stays 100 but also starts at 16.
  info.output_width = info.crop_width_set == CropValueState::forced ? info.crop_width
                                                                    : info.crop_width + x_offset % imcu_width;
  info.output_height = info.crop_height_set == CropValueState::forced
                           ? info.crop_height
                           : info.crop_height + y_offset % imcu_height;
  info.x_crop_imcus = x_offset / imcu_width;
  info.y_crop_imcus = y_offset / imcu_height;
}

}  // namespace

// Reads WxH+X+Y, in which each part may be left out: "x200" sets the height alone. The first
// offset is taken as X, so Y cannot be given without it. On failure crop stays false, though some
// numbers and states may already be filled.
bool parse_crop_spec(TransformInfo& info, const char* text) {
  info.crop = false;
  info.crop_width_set = info.crop_height_set = CropValueState::unset;
  info.crop_x_offset_set = info.crop_y_offset_set = CropValueState::unset;
  if (is_digit(*text)) {
    if (!read_crop_number(text, info.crop_width)) return false;
    info.crop_width_set = CropValueState::set;
    if (*text == 'f' || *text == 'F') {
      ++text;
      info.crop_width_set = CropValueState::forced;
    }
  }
  if (*text == 'x' || *text == 'X') {
    ++text;
    if (!read_crop_number(text, info.crop_height)) return false;
    info.crop_height_set = CropValueState::set;
    if (*text == 'f' || *text == 'F') {
      ++text;
      info.crop_height_set = CropValueState::forced;
    }
  }
  if (!read_crop_offset(text, info.crop_x_offset, info.crop_x_offset_set)) return false;
  if (!read_crop_offset(text, info.crop_y_offset, info.crop_y_offset_set)) return false;
  // Anything left over, as in "100x50abc", makes the whole specification invalid.
  if (*text != '\0') return false;
  info.crop = true;
  return true;
}

bool transform_is_perfect(uint32_t width, uint32_t height, int32_t imcu_width, int32_t imcu_height,
                          TransformCode transform) {
  // A partial iMCU at the right or bottom edge of the source cannot be mirrored: it matters
  // wherever the source's columns or rows end up mirrored.
  const TransformTraits traits = transform_traits(transform);
  // After a transposition the source's columns are the result's rows, so mirroring down reverses
  // source columns and mirroring across reverses source rows. Rotating by 90 degrees therefore
  // needs a whole height: 100 x 96 with 16 x 16 iMCUs is perfect, 96 x 100 is not.
  const bool mirrors_columns = traits.transposes ? traits.mirrors_down : traits.mirrors_across;
  const bool mirrors_rows = traits.transposes ? traits.mirrors_across : traits.mirrors_down;
  const bool width_whole = width % static_cast<uint32_t>(imcu_width) == 0;
  const bool height_whole = height % static_cast<uint32_t>(imcu_height) == 0;
  return (!mirrors_columns || width_whole) && (!mirrors_rows || height_whole);
}

// Plans the transform before any block is moved and fills the computed half of TransformInfo.
// Returns false when a perfect transform was asked for and is impossible; a bad crop goes to fatal
// instead.
bool request_transform_workspace(Decompressor& d, TransformInfo& info) {
  info.component_count = info.force_grayscale && d.color_space == ColorSpace::ycbcr && d.component_count == 3
                             ? 1
                             : d.component_count;
  // A lone component has one block per iMCU whatever its sampling factors say. A width of 24 is
  // then three whole iMCUs, while at 16 pixels it would leave a partial one.
  const bool single = info.component_count == 1;
  if (info.perfect) {
    // These are in the source's orientation, as transform_is_perfect expects; imcu_width and
    // imcu_height below are in the result's.
    const int32_t w = single ? block_size : d.layout.max_h_sampling * block_size;
    const int32_t h = single ? block_size : d.layout.max_v_sampling * block_size;
    if (!transform_is_perfect(d.width, d.height, w, h, info.transform)) return false;
  }

  const TransformTraits traits = transform_traits(info.transform);
  const bool transposed = traits.transposes;
  const uint32_t full_width = transposed ? d.height : d.width;
  const uint32_t full_height = transposed ? d.width : d.height;
  info.output_width = full_width;
  info.output_height = full_height;
  info.imcu_width =
      single ? block_size : (transposed ? d.layout.max_v_sampling : d.layout.max_h_sampling) * block_size;
  info.imcu_height =
      single ? block_size : (transposed ? d.layout.max_h_sampling : d.layout.max_v_sampling) * block_size;
  info.x_crop_imcus = info.y_crop_imcus = 0;
  // Cropping comes before trimming, since the trim rules compare the crop's position and size with
  // the full result.
  if (info.crop) apply_crop(d, info);

  // Trimming drops the partial iMCUs that would land at a mirrored edge.
  if (info.trim && traits.mirrors_across) trim_right_edge(info, full_width);
  if (info.trim && traits.mirrors_down) trim_bottom_edge(info, full_height);
  bool need_arrays = true;
  // With no transform and no whole iMCUs cropped from the left or top, the blocks keep their
  // positions and a smaller output size is enough.
  if (info.transform == TransformCode::none) need_arrays = info.x_crop_imcus != 0 || info.y_crop_imcus != 0;
  // The horizontal flip works in place unless rows are cropped away.
  if (info.transform == TransformCode::flip_horizontal) need_arrays = info.y_crop_imcus != 0;
  info.workspace_arrays = nullptr;
  if (!need_arrays) return true;

  MemoryManager& memory = *d.memory_manager;
  auto** arrays = static_cast<VirtualBlockArray**>(
      memory.alloc_small(d, pool_image, sizeof(VirtualBlockArray*) * info.component_count));
  // Rounded up so that a partial iMCU gets full storage: 104 pixels at 16 per iMCU need 7, which
  // is 14 blocks across for a component with horizontal sampling 2.
  const uint32_t width_in_imcus = (info.output_width + info.imcu_width - 1) / info.imcu_width;
  const uint32_t height_in_imcus = (info.output_height + info.imcu_height - 1) / info.imcu_height;
  for (int ci = 0; ci < info.component_count; ++ci) {
    int32_t h = single ? 1 : d.components[ci].h_sampling;
    int32_t v = single ? 1 : d.components[ci].v_sampling;
    // The arrays hold the result, where the sampling factors have changed places. The block moves
    // then access v rows at a time, the count passed last in the request.
    if (transposed) std::swap(h, v);
    arrays[ci] = memory.request_virt_block_array(d, pool_image, false, width_in_imcus * h,
                                                 height_in_imcus * v, static_cast<uint32_t>(v));
  }
  info.workspace_arrays = arrays;
  return true;
}

}  // namespace plorvex
