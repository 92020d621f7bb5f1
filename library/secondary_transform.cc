/*
 * Carries a primary image's transform and crop over to a secondary image of another size, and
 * checks the plan that results. secondary_request scales the primary's planned crop into a fresh
 * request; once that is planned, follows_primary compares the two regions edge by edge, and
 * leaves_unturned_edge looks for a partial block that mirroring left in place. These three measure
 * in the transformed frame, which result_region derives from a plan and the untransformed size.
 */
#include "library/secondary_transform.h"

#include <algorithm>

namespace plorvex {

namespace {

// The full size is that of the whole transformed picture before cropping: 4000x3000 becomes
// 3000x4000 under a transposing transform.
struct Region {
  uint64_t x, y, width, height;  // in the transformed frame
  uint64_t full_width, full_height;
};

Region result_region(const TransformInfo& planned, uint32_t width, uint32_t height) {
  const bool transposes = transform_traits(planned.transform).transposes;
  return {uint64_t{planned.x_crop_imcus} * static_cast<uint32_t>(planned.imcu_width),
          uint64_t{planned.y_crop_imcus} * static_cast<uint32_t>(planned.imcu_height),
          planned.output_width,
          planned.output_height,
          transposes ? height : width,
          transposes ? width : height};
}

// Near edges round down and far edges round up, so the scaled crop covers all of the primary's.
// From 4000 to 1000 wide, edges 1000 and 2001 become 250 and 501.
uint64_t scaled_down(uint64_t value, uint64_t to, uint64_t from) { return value * to / from; }
uint64_t scaled_up(uint64_t value, uint64_t to, uint64_t from) { return (value * to + from - 1) / from; }

// Whether edge s_at of a secondary whose direction spans s_full lies within a block of edge
// p_at of the primary whose direction spans p_full, both measured in the secondary's scale:
// |s_at - p_at * s_full / p_full| < max(s_block, p_block * s_full / p_full).
bool near(uint64_t s_at, uint64_t s_full, uint64_t s_block, uint64_t p_at, uint64_t p_full,
          uint64_t p_block) {
  // Multiplying through by p_full avoids rounding. With spans 1000 and 4000, edges 408 and 1600
  // and blocks of 16, the difference is 32000, below the limit of 64000. The larger is the minuend
  // because unsigned values would wrap.
  const uint64_t s = s_at * p_full, p = p_at * s_full;
  return (s > p ? s - p : p - s) < std::max(s_block * p_full, p_block * s_full);
}

// A partial iMCU at the far edge of a mirrored direction, kept in the result: it stays
// unmirrored.
bool partial_at_far_edge(uint64_t crop_imcus, uint64_t size, uint64_t imcu, uint64_t full) {
  // With full 100 and imcu 16, a crop at iMCU 2 of size 68 matches: 4 samples are left over and 2
  // + 4 equals 6.
  return size % imcu != 0 && crop_imcus + size / imcu == full / imcu;
}

}  // namespace

bool changes_geometry(const TransformInfo& planned) {
  return planned.transform != TransformCode::none || planned.crop;
}

TransformInfo secondary_request(const PrimaryGeometry& primary, uint32_t width, uint32_t height) {
  const TransformInfo& p = primary.planned;
  TransformInfo s;
  s.transform = p.transform;
  s.trim = p.trim;
  s.perfect = p.perfect;
  if (!p.crop) return s;
  const Region from = result_region(p, primary.width, primary.height);
  // Only the full size is used from this region, since s has no planned crop yet.
  const Region to = result_region(s, width, height);
  const uint64_t x = scaled_down(from.x, to.full_width, from.full_width);
  const uint64_t y = scaled_down(from.y, to.full_height, from.full_height);
  const uint64_t right = scaled_up(from.x + from.width, to.full_width, from.full_width);
  const uint64_t bottom = scaled_up(from.y + from.height, to.full_height, from.full_height);
  s.crop = true;
  s.crop_x_offset = static_cast<uint32_t>(x);
  s.crop_y_offset = static_cast<uint32_t>(y);
  s.crop_width = static_cast<uint32_t>(std::max<uint64_t>(right - x, 1));
  s.crop_height = static_cast<uint32_t>(std::max<uint64_t>(bottom - y, 1));
  // The planner moves the corner to the block grid and grows the area by as much.
  s.crop_x_offset_set = s.crop_y_offset_set = s.crop_width_set = s.crop_height_set = CropValueState::set;
  return s;
}

bool follows_primary(const PrimaryGeometry& primary, const TransformInfo& planned, uint32_t width,
                     uint32_t height) {
  const Region p = result_region(primary.planned, primary.width, primary.height);
  const Region s = result_region(planned, width, height);
  const auto p_block_w = static_cast<uint64_t>(primary.planned.imcu_width);
  const auto p_block_h = static_cast<uint64_t>(primary.planned.imcu_height);
  const auto s_block_w = static_cast<uint64_t>(planned.imcu_width);
  const auto s_block_h = static_cast<uint64_t>(planned.imcu_height);
  // Far edges are compared too, because matching corners alone would let the sizes differ.
  return near(s.x, s.full_width, s_block_w, p.x, p.full_width, p_block_w) &&
         near(s.y, s.full_height, s_block_h, p.y, p.full_height, p_block_h) &&
         near(s.x + s.width, s.full_width, s_block_w, p.x + p.width, p.full_width, p_block_w) &&
         near(s.y + s.height, s.full_height, s_block_h, p.y + p.height, p.full_height, p_block_h);
}

bool leaves_unturned_edge(const TransformInfo& planned, uint32_t width, uint32_t height) {
  const Region s = result_region(planned, width, height);
  const auto block_w = static_cast<uint64_t>(planned.imcu_width);
  const auto block_h = static_cast<uint64_t>(planned.imcu_height);
  const TransformTraits traits = transform_traits(planned.transform);
  // A partial block matters only in a direction that is mirrored; elsewhere it already lies where
  // it belongs.
  return (traits.mirrors_across &&
          partial_at_far_edge(planned.x_crop_imcus, s.width, block_w, s.full_width)) ||
         (traits.mirrors_down && partial_at_far_edge(planned.y_crop_imcus, s.height, block_h, s.full_height));
}

}  // namespace plorvex
